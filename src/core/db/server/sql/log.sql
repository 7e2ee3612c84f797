-- The operation log: one record per change, written by the routine in the
-- change's transaction, chained by SHA-256 (as the program chains a file's).
-- (The placeholders and the separator: see checks.sql.)

-- A field of a log record's hash: its UTF-8 length (4 bytes, big-endian;
-- all ones for a NULL), then its bytes, as the program hashes it.
CREATE FUNCTION @schema@.chain_field(t text) RETURNS bytea
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT CASE WHEN t IS NULL THEN '\xffffffff'::bytea
                ELSE int4send(octet_length(convert_to(t, 'UTF8'))) || convert_to(t, 'UTF8') END
$$;
--;;
CREATE FUNCTION @schema@.chain_hash(p_id bigint, p_user text, p_when text, p_text text,
                                    p_prev text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = @schema@, pg_temp AS $$
    SELECT encode(sha256(chain_field('rz/1') || chain_field(p_id::text) || chain_field(p_user)
                         || chain_field(p_when) || chain_field(p_text) || chain_field(p_prev)),
                  'hex')
$$;
--;;
-- Appends one log record in the session user's name at the server's time and
-- links it into the chain.
CREATE FUNCTION @schema@.log_append(p_text text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_user text := session_user::text || ' ';
    v_when text := to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS');
    v_head rz_chain_head%ROWTYPE;
    v_id bigint;
    v_prev text;
    v_hash text;
BEGIN
    IF p_text IS NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'VM001', MESSAGE = @refusal:log_text_empty@;
    END IF;
    -- the head at once when nobody holds it, else through take_lock
    PERFORM velmora_users.check_isolation();
    PERFORM 1 FROM rz_chain_head WHERE k = 1 FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.rz_chain_head WHERE k = 1 FOR UPDATE');
    END IF;
    SELECT * INTO v_head FROM rz_chain_head WHERE k = 1;
    INSERT INTO rz (username, bz, day1) VALUES (v_user, p_text, v_when) RETURNING id INTO v_id;
    -- no head: the chain starts again here, and the check names what lies before
    v_prev := CASE WHEN v_head.k IS NULL THEN '' ELSE v_head.hash END;
    v_hash := chain_hash(v_id, v_user, v_when, p_text, v_prev);
    INSERT INTO rz_chain (id, prev, hash) VALUES (v_id, v_prev, v_hash);
    IF v_head.k IS NULL THEN
        INSERT INTO rz_chain_head (k, start_id, last_id, hash) VALUES (1, v_id, v_id, v_hash);
    ELSE
        UPDATE rz_chain_head SET last_id = v_id, hash = v_hash WHERE k = 1;
    END IF;
    RETURN v_id;
END
$$;
--;;
-- The old ledger's record of a carry-over into the ledger p_new, which must
-- be a finished ledger of this database.
CREATE FUNCTION @schema@.carry_over_log(p_new text, p_text text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
    -- a ledger of ours, or the one this administrator is making
    IF NOT EXISTS (SELECT 1 FROM pg_namespace
                    WHERE nspname = p_new
                      AND obj_description(oid, 'pg_namespace')
                          IN ('velmora-ledger:1', 'velmora-ledger-unsealed:' || session_user)) THEN
        PERFORM refuse(format(@refusal:ledger_missing@, p_new));
    END IF;
    PERFORM log_append(p_text);
END
$$;
--;;
-- Tells every program listening on the ledger which rows a write changed,
-- once its transaction commits (a refused or rolled-back write tells no
-- one): on the ledger's channel, "velmora_changed_" and the first 32 hex
-- digits of the SHA-256 of its name (as ServerLedger::channel() makes it),
-- "data=<ids>;data1=<ids>" (as ChangedRows::payload() writes it), each id
-- once, in the order the routine names them.
CREATE FUNCTION @schema@.announce(p_indicators bigint[], p_allocations bigint[]) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    PERFORM pg_notify(
        'velmora_changed_'
            || left(encode(sha256(convert_to(current_schema()::text, 'UTF8')), 'hex'), 32),
        'data=' || coalesce(array_to_string(ARRAY(SELECT t.x FROM unnest(p_indicators)
                                                      WITH ORDINALITY AS t(x, n)
                                                   WHERE t.x >= 1 GROUP BY t.x
                                                   ORDER BY min(t.n)), ','), '')
            || ';data1=' || coalesce(array_to_string(ARRAY(SELECT x FROM unnest(p_allocations) x
                                                           WHERE x >= 1), ','), ''));
END
$$;
