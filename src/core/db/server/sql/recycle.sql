-- The recycle bin: the rows the delete routines gave up, kept whole with
-- their log record, put back with their old id, or given up for good.
-- (The placeholders and the separator: see checks.sql.)

-- Keeps a deleted row (p_row, every column as stored) in the bin, with the
-- delete's log record (NULL when it wrote none) and text; called by the
-- delete routines in their transaction.
CREATE FUNCTION @schema@.recycle_keep(p_kind text, p_id bigint, p_row jsonb, p_log bigint,
                                      p_what text) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    INSERT INTO recycle (kind, original_id, row_data, log_id, what, username, at)
    VALUES (p_kind, p_id, p_row::text, p_log, coalesce(p_what, ''), session_user::text,
            to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'));
END
$$;
--;;
-- Why the session's login may not restore the entry; '' when it may: a
-- clerk in sections restores only what was deleted of his units (an
-- indicator by its unit, an allocation by its indicator's).
CREATE FUNCTION @schema@.recycle_scope_refusal(p_kind text, p_row jsonb) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = @schema@, pg_temp AS $$
BEGIN
    RETURN coalesce(scope_refusal(NULL::bigint[],
                                  ARRAY[CASE WHEN p_kind = 'allocation'
                                             THEN coalesce((SELECT a FROM data WHERE id =
                                                                (p_row ->> '2')::numeric),
                                                           p_row ->> 'b')
                                             ELSE p_row ->> 'a' END]), '');
END
$$;
--;;
-- An entry of the bin put back with its old id: an indicator (a sub-record's
-- parent counting one more), or an allocation charged again to its indicator
-- and the indicator's parent. Refused when the entry is no longer in the
-- bin, its id is carried by another row, a parent or the indicator is gone,
-- the allocation is above the indicator's balance or its number is carried
-- by another allocation. The history tells it as a restore. Returns the
-- rows it changed.
CREATE FUNCTION @schema@.recycle_restore(p_entry bigint, p_log text,
                                         OUT o_indicators bigint[], OUT o_allocations bigint[])
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_entry recycle%ROWTYPE;
    v_row jsonb;
    v_indicator bigint;
    v_parent bigint;
    v_amount numeric;
    v_balance numeric;
    v_number text;
    v_no text;
BEGIN
    IF p_log IS NULL OR p_log = '' THEN
        PERFORM refuse(@refusal:log_text_empty@);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.recycle WHERE id = $1[1] FOR UPDATE', ARRAY[p_entry]);
    SELECT * INTO v_entry FROM recycle WHERE id = p_entry;
    IF NOT FOUND OR v_entry.restored_at IS NOT NULL OR v_entry.emptied_at IS NOT NULL THEN
        PERFORM refuse(format(@refusal:recycle_entry_gone@, coalesce(p_entry::text, '')));
    END IF;
    v_row := v_entry.row_data::jsonb;
    IF v_entry.kind = 'allocation' THEN
        v_indicator := coalesce(round((v_row ->> '2')::numeric), 0)::bigint;
        v_parent := round((v_row ->> '3')::numeric)::bigint;
        v_amount := coalesce((v_row ->> '1')::numeric, 0);
        v_number := coalesce(v_row ->> 'a', '');
        IF v_indicator > 0 THEN
            PERFORM lock_indicator(v_indicator, CASE WHEN v_parent >= 1 THEN v_parent END);
        END IF;
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.data1 WHERE id = $1[1] FOR UPDATE', ARRAY[v_entry.original_id]);
        IF EXISTS (SELECT 1 FROM data1 WHERE id = v_entry.original_id) THEN
            PERFORM refuse(format(@refusal:recycle_id_taken@, v_entry.original_id));
        END IF;
        v_no := recycle_scope_refusal(v_entry.kind, v_row);
        IF v_no <> '' THEN
            PERFORM refuse(v_no);
        END IF;
        IF v_number <> '' AND EXISTS (SELECT 1 FROM data1 WHERE a = v_number) THEN
            PERFORM refuse(format(@refusal:recycle_number_taken@, v_number));
        END IF;
        IF v_indicator > 0 THEN
            SELECT coalesce("7", 0) INTO v_balance FROM data WHERE id = v_indicator;
            IF NOT FOUND THEN
                PERFORM refuse(format(@refusal:recycle_indicator_gone@, v_indicator));
            END IF;
            IF v_amount > v_balance THEN
                PERFORM refuse(format(@refusal:recycle_over_balance@, amount_text(v_amount),
                                      amount_text(v_balance)));
            END IF;
            IF v_parent >= 1 AND NOT EXISTS (SELECT 1 FROM data WHERE id = v_parent) THEN
                PERFORM refuse(format(@refusal:recycle_allocation_parent_gone@, v_parent));
            END IF;
        END IF;
        INSERT INTO data1 SELECT * FROM jsonb_populate_record(NULL::data1, v_row);
        IF v_indicator > 0 THEN
            PERFORM charge(v_indicator, v_amount);
            IF v_parent >= 1 THEN
                PERFORM charge(v_parent, v_amount);
            END IF;
        END IF;
        -- the trigger told the insert as an allocation; the history tells a restore
        UPDATE changes SET kind = 'restored'
         WHERE log_id IS NULL AND kind = 'allocated' AND allocation_id = v_entry.original_id;
        o_indicators := ARRAY[v_indicator, v_parent];
        o_allocations := ARRAY[v_entry.original_id];
    ELSE
        v_parent := round((v_row ->> '8')::numeric)::bigint;
        IF v_parent >= 1 THEN
            PERFORM lock_data_row(v_parent);
        END IF;
        IF EXISTS (SELECT 1 FROM data WHERE id = v_entry.original_id) THEN
            PERFORM refuse(format(@refusal:recycle_id_taken@, v_entry.original_id));
        END IF;
        v_no := recycle_scope_refusal(v_entry.kind, v_row);
        IF v_no <> '' THEN
            PERFORM refuse(v_no);
        END IF;
        IF v_parent >= 1 AND NOT EXISTS (SELECT 1 FROM data WHERE id = v_parent) THEN
            PERFORM refuse(format(@refusal:recycle_parent_gone@, v_parent));
        END IF;
        INSERT INTO data SELECT * FROM jsonb_populate_record(NULL::data, v_row);
        IF v_parent >= 1 THEN
            UPDATE data SET "8" = 0, "9" = coalesce("9", 0) + 1 WHERE id = v_parent;
        END IF;
        -- the trigger told the insert as an entry (and a parent's new sub-record)
        UPDATE changes SET kind = 'restored'
         WHERE log_id IS NULL AND ((kind = 'entered' AND indicator_id = v_entry.original_id)
                                   OR (kind = 'sub-record' AND other_id = v_entry.original_id));
        o_indicators := ARRAY[v_entry.original_id, v_parent];
        o_allocations := '{}';
    END IF;
    PERFORM log_append(p_log);
    UPDATE recycle SET restored_by = session_user::text,
                       restored_at = to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
     WHERE id = p_entry;
    PERFORM announce(o_indicators, o_allocations);
END
$$;
--;;
-- Every entry still in the bin given up for good, administrators only; one
-- log record (p_log and the count) when there was any. Returns the count.
CREATE FUNCTION @schema@.recycle_empty(p_log text) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_count integer;
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
    IF p_log IS NULL OR p_log = '' THEN
        PERFORM refuse(@refusal:log_text_empty@);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.recycle WHERE restored_at IS NULL AND emptied_at IS NULL '
        'FOR UPDATE');
    UPDATE recycle SET emptied_by = session_user::text,
                       emptied_at = to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
     WHERE restored_at IS NULL AND emptied_at IS NULL;
    GET DIAGNOSTICS v_count = ROW_COUNT;
    IF v_count > 0 THEN
        PERFORM log_append(p_log || '：' || v_count || '条');
    END IF;
    RETURN v_count;
END
$$;
