-- Indicators: new, changed, deleted, and the carry-over's hold on them
-- (imports.sql appends them from a sheet).
-- (The placeholders and the separator: see checks.sql.)

-- Moves p_amount from an indicator's balance [7] to its allocated total [6]
-- (a negative amount moves it back); false when the row is gone.
CREATE FUNCTION @schema@.charge(p_id bigint, p_amount numeric) RETURNS boolean
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    -- an empty amount of an old ledger counts as 0, as the program reads it
    UPDATE data SET "6" = coalesce("6", 0) + p_amount, "7" = coalesce("7", 0) - p_amount
     WHERE id = p_id;
    RETURN FOUND;
END
$$;
--;;
-- Locks an indicator's parent (when it has one), then the indicator, in the
-- order every commit takes them; the indicator's parent marker [8], or NULL
-- when the indicator is gone.
CREATE FUNCTION @schema@.lock_indicator(p_id bigint, p_parent bigint DEFAULT NULL) RETURNS bigint
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_parent bigint := p_parent;
    v_marker bigint;
BEGIN
    IF v_parent IS NULL THEN
        SELECT "8" INTO v_parent FROM data WHERE id = p_id;
    END IF;
    IF v_parent >= 1 THEN
        PERFORM lock_data_row(v_parent);
    END IF;
    PERFORM lock_data_row(p_id);
    SELECT "8" INTO v_marker FROM data WHERE id = p_id;
    RETURN v_marker;
END
$$;
--;;
-- A new indicator: [5] the sum of the four amounts, [6] 0, [7] = [5]; under
-- p_parent (a top-level indicator, which then counts one more sub-record) or
-- at the top. p_texts holds the text columns by name ({"a": ..., ...}); a
-- column it lacks is stored as ''. Returns its id.
CREATE FUNCTION @schema@.indicator_new(p_texts jsonb, p_amounts numeric[], p_parent bigint,
                                       p_day text, p_log text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_total numeric;
    v_marker bigint := -1;
    v_parent_marker bigint;
    v_id bigint;
BEGIN
    PERFORM check_scope(ARRAY[p_parent], ARRAY[p_texts ->> 'a']);
    PERFORM check_texts(p_texts);
    PERFORM check_amounts(p_amounts, 4);
    PERFORM check_day(p_day);
    v_total := p_amounts[1] + p_amounts[2] + p_amounts[3] + p_amounts[4];
    IF p_parent IS NOT NULL THEN
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_parent]);
        SELECT "8" INTO v_parent_marker FROM data WHERE id = p_parent;
        IF NOT FOUND THEN
            PERFORM refuse(format(@refusal:parent_gone_save@, p_parent));
        END IF;
        IF v_parent_marker >= 1 THEN
            PERFORM refuse(format(@refusal:parent_is_sub_record@, p_parent));
        END IF;
        UPDATE data SET "8" = 0, "9" = coalesce("9", 0) + 1 WHERE id = p_parent;
        v_marker := p_parent;
    END IF;
    INSERT INTO data (@texts@, "1", "2", "3", "4", "5", "6", "7", "8", "9", j, day1)
    VALUES (@text_values:p_texts@, p_amounts[1], p_amounts[2], p_amounts[3], p_amounts[4],
            v_total, 0, v_total, v_marker, 0, session_user::text, p_day)
    RETURNING id INTO v_id;
    PERFORM log_append(p_log);
    PERFORM announce(ARRAY[p_parent, v_id], '{}');
    RETURN v_id;
END
$$;
--;;
-- An indicator's texts and four amounts rewritten: [5] their sum, [7] = [5]
-- minus the allocated total [6], which stays.
CREATE FUNCTION @schema@.indicator_modify(p_id bigint, p_texts jsonb, p_amounts numeric[],
                                          p_log text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_total numeric;
BEGIN
    PERFORM check_scope(ARRAY[p_id], ARRAY[p_texts ->> 'a']);
    PERFORM check_texts(p_texts);
    PERFORM check_amounts(p_amounts, 4);
    v_total := p_amounts[1] + p_amounts[2] + p_amounts[3] + p_amounts[4];
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    PERFORM 1 FROM data WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(format(@refusal:indicator_gone_modify@, coalesce(p_id::text, '')));
    END IF;
    UPDATE data
       SET (@texts@) = (SELECT @text_values:p_texts@),
           "1" = p_amounts[1], "2" = p_amounts[2], "3" = p_amounts[3], "4" = p_amounts[4],
           "5" = v_total, "6" = coalesce("6", 0), "7" = v_total - coalesce("6", 0)
     WHERE id = p_id;
    PERFORM log_append(p_log);
    PERFORM announce(ARRAY[p_id], '{}');
END
$$;
--;;
-- An indicator deleted, refused while it has sub-records or at least 1.00 of
-- it is allocated; a sub-record's parent counts one fewer. Returns what the
-- clerk is told besides (a parent that is gone), or ''.
CREATE FUNCTION @schema@.indicator_delete(p_id bigint, p_log text) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_row data%ROWTYPE;
    v_note text := '';
BEGIN
    PERFORM check_scope(ARRAY[p_id]);
    PERFORM lock_indicator(p_id);
    SELECT * INTO v_row FROM data WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(format(@refusal:indicator_gone_delete@, coalesce(p_id::text, '')));
    END IF;
    IF coalesce(v_row."9", 0) > 0 THEN
        PERFORM refuse(@refusal:sub_records_first@);
    END IF;
    IF trunc(coalesce(v_row."6", 0)) >= 1 THEN
        PERFORM refuse(@refusal:allocations_first@);
    END IF;
    IF v_row."8" >= 1 THEN
        UPDATE data SET "9" = coalesce("9", 0) - 1 WHERE id = v_row."8";
        IF NOT FOUND THEN
            v_note := format('上级指标（ID %s）已不存在，未调整其下级记录数。', v_row."8");
        END IF;
    END IF;
    DELETE FROM data WHERE id = p_id;
    -- the whole row goes to the recycle bin with its log record
    PERFORM recycle_keep(CASE WHEN v_row."8" >= 1 THEN 'sub_record' ELSE 'indicator' END, p_id,
                         to_jsonb(v_row), log_append(p_log), p_log);
    PERFORM announce(ARRAY[p_id], '{}');
    RETURN v_note;
END
$$;
--;;
-- Year-end carry-over, administrators only: the old ledger's indicators held
-- (clerks read on, their writes wait) until the transaction ends.
CREATE FUNCTION @schema@.carry_over_hold() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
    LOCK TABLE data IN SHARE MODE;
END
$$;
--;;
-- The row versions of the indicators: each insert or update of data stamps
-- the rows it wrote in data_version with the writing transaction's id, each
-- delete takes their stamps away. Run by triggers owned by the owner role,
-- so whoever writes data (a routine, the owner, a superuser's session) stamps
-- the rows; no clerk writes data_version himself. A program that kept the
-- rows it read with a snapshot taken before asks for the rows stamped by a
-- transaction that snapshot did not see. Rows written before the ledger had
-- the stamps have none; they were written before any snapshot so kept.
CREATE FUNCTION @schema@.data_versions_written() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    INSERT INTO data_version (id, ver)
    SELECT id, pg_current_xact_id() FROM written
        ON CONFLICT (id) DO UPDATE SET ver = excluded.ver;
    RETURN NULL;
END
$$;
--;;
CREATE FUNCTION @schema@.data_versions_deleted() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    DELETE FROM data_version WHERE id IN (SELECT id FROM gone);
    RETURN NULL;
END
$$;
--;;
CREATE TRIGGER data_versions_inserted AFTER INSERT ON @schema@.data
    REFERENCING NEW TABLE AS written FOR EACH STATEMENT
    EXECUTE FUNCTION @schema@.data_versions_written();
--;;
CREATE TRIGGER data_versions_updated AFTER UPDATE ON @schema@.data
    REFERENCING NEW TABLE AS written FOR EACH STATEMENT
    EXECUTE FUNCTION @schema@.data_versions_written();
--;;
CREATE TRIGGER data_versions_deleted AFTER DELETE ON @schema@.data
    REFERENCING OLD TABLE AS gone FOR EACH STATEMENT
    EXECUTE FUNCTION @schema@.data_versions_deleted();
