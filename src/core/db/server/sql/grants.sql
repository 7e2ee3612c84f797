-- The group roles' rights on a ledger, given when it is finished.
-- (The placeholders and the separator: see checks.sql.)

-- The group roles' rights on a finished ledger: to read its tables, to use
-- the report's scratch table (every clerk's own rows) and to call the
-- routines a clerk or an administrator may call. A ledger still being filled
-- (velmora_users.make_ledger) has none of them until it is sealed.
CREATE FUNCTION @schema@.open_to_clerks() RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    GRANT USAGE ON SCHEMA @schema@ TO "@admin@", "@user@";
    GRANT SELECT ON ALL TABLES IN SCHEMA @schema@ TO "@admin@", "@user@";
    GRANT INSERT, UPDATE, DELETE ON @schema@.data_temp TO "@admin@", "@user@";
    EXECUTE format('GRANT USAGE ON SEQUENCE %s TO %I, %I',
                   pg_get_serial_sequence('@schema@.data_temp', 'id'), '@admin@', '@user@');
    GRANT EXECUTE ON FUNCTION @schema@.indicator_new(jsonb, numeric[], bigint, text, text),
        @schema@.indicator_modify(bigint, jsonb, numeric[], text),
        @schema@.indicator_delete(bigint, text),
        @schema@.indicators_import(jsonb, numeric[], numeric[], numeric[], numeric[], text, text),
        @schema@.import_undo(bigint, text),
        @schema@.recycle_restore(bigint, text),
        @schema@.allocation_new(bigint, text, text, text, text, text, text, numeric, text, text,
                                text, text),
        @schema@.allocation_modify(bigint, text, text, text, text, text, text, numeric, text),
        @schema@.allocation_delete(bigint, text),
        @schema@.document_offer(text, int),
        @schema@.transfer_new(bigint, bigint, numeric, text, text, text, text, text),
        @schema@.transfer_reverse(bigint, text, text, text, text),
        @schema@.allocation_batch(jsonb, text, boolean, text, text, int, text),
        @schema@.chain_field(text),
        @schema@.chain_hash(bigint, text, text, text, text),
        @schema@.is_administrator(),
        @schema@.routines_version()
        TO "@admin@", "@user@";
    GRANT EXECUTE ON FUNCTION @schema@.carry_over_hold(), @schema@.carry_over_log(text, text),
        @schema@.recycle_empty(text),
        @schema@.section_save(text, jsonb, jsonb), @schema@.section_delete(text)
        TO "@admin@";
    PERFORM scope_policies();
END
$$;
--;;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA @schema@ FROM PUBLIC;
