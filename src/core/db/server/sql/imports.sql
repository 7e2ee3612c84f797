-- Indicators imported from a sheet, and the last import taken back.
-- (The placeholders and the separator: see checks.sql.)

-- (A row of data is never given a one-letter alias here: that would name
-- its column a..z.)

-- What an imported indicator holds, as the imports' record keeps it and the
-- undo compares it: its texts in the column table's order and its four
-- amounts.
CREATE FUNCTION @schema@.import_content(p @schema@.data) RETURNS text
LANGUAGE sql STABLE SET search_path = @schema@, pg_temp AS $$
    SELECT jsonb_build_array(@texts@, "1", "2", "3", "4")::text FROM (SELECT (p).*) AS s
$$;
--;;
-- Top-level indicators appended from a sheet, with one log record for all
-- and the import's record (imports, and import_rows: each row's id in the
-- sheet's order with what it holds): p_texts is an array of the rows' texts
-- by column name, p_1..p_4 their amounts. Takes no lock: the rows are new.
-- Returns the import's id.
CREATE FUNCTION @schema@.indicators_import(p_texts jsonb, p_1 numeric[], p_2 numeric[],
                                           p_3 numeric[], p_4 numeric[], p_day text, p_log text)
    RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_n int;
    k int;
    v_ids bigint[];
    v_log bigint;
    v_import bigint;
BEGIN
    PERFORM check_day(p_day);
    IF p_texts IS NULL OR jsonb_typeof(p_texts) <> 'array' THEN
        PERFORM refuse(@refusal:indicator_invalid@);
    END IF;
    PERFORM check_scope(NULL, ARRAY(SELECT e ->> 'a' FROM jsonb_array_elements(p_texts) AS t(e)));
    v_n := jsonb_array_length(p_texts);
    PERFORM check_amounts(p_1, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_2, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_3, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_4, v_n, '导入的行数与金额数不符，未导入任何数据。');
    FOR k IN 1 .. v_n LOOP
        PERFORM check_texts(p_texts -> (k - 1));
    END LOOP;
    -- the rows' ids first, rising in the sheet's order
    v_ids := ARRAY(SELECT nextval(pg_get_serial_sequence('@schema@.data', 'id'))
                     FROM generate_series(1, v_n) ORDER BY 1);
    INSERT INTO data (id, @texts@, "1", "2", "3", "4", "5", "6", "7", "8", "9", day1)
    SELECT v_ids[t.n], @text_values:t.e@, p_1[t.n], p_2[t.n], p_3[t.n], p_4[t.n],
           p_1[t.n] + p_2[t.n] + p_3[t.n] + p_4[t.n], 0,
           p_1[t.n] + p_2[t.n] + p_3[t.n] + p_4[t.n], -1, 0, p_day
      FROM jsonb_array_elements(p_texts) WITH ORDINALITY AS t(e, n)
     ORDER BY t.n;
    v_log := log_append(p_log);
    INSERT INTO imports (log_id, row_count, total, username, at)
    VALUES (v_log, v_n,
            (SELECT coalesce(sum(p_1[g] + p_2[g] + p_3[g] + p_4[g]), 0)
               FROM generate_series(1, v_n) AS g),
            session_user::text, to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'))
    RETURNING id INTO v_import;
    INSERT INTO import_rows (import_id, row_no, indicator_id, content)
    SELECT v_import, t.n, t.id, import_content(ind)
      FROM unnest(v_ids) WITH ORDINALITY AS t(id, n) JOIN data ind ON ind.id = t.id;
    RETURN v_import;
END
$$;
--;;
-- The ledger's last import taken back, by an administrator or the login
-- that imported: refused unless p_import is the last recorded import, no
-- import the record lacks (an older version's) came after it, it stands,
-- and not one of its rows has since been deleted, allocated, transferred,
-- given sub-records or modified (the first ten such rows named, the rest
-- counted). Locks the import's record, then its rows in id order, as every
-- change of an indicator locks it; removes the rows, marks the import taken
-- back and writes one log record. Returns the rows removed.
CREATE FUNCTION @schema@.import_undo(p_import bigint, p_log text) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_last imports%ROWTYPE;
    v_log rz%ROWTYPE;
    v_ids bigint[];
    v_lines text[];
    v_removed int;
BEGIN
    IF p_log IS NULL OR p_log = '' THEN
        PERFORM refuse(@refusal:log_text_empty@);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.imports WHERE id = $1[1] FOR UPDATE', ARRAY[p_import]);
    SELECT * INTO v_last FROM imports ORDER BY id DESC LIMIT 1;
    SELECT * INTO v_log FROM rz WHERE starts_with(bz, 'Excel导入：') ORDER BY id DESC LIMIT 1;
    IF v_last.id IS NULL OR v_log.id > v_last.log_id THEN
        IF v_log.id IS NULL THEN
            PERFORM refuse(@refusal:import_undo_none@);
        END IF;
        PERFORM refuse(format(@refusal:import_undo_unrecorded@, v_log.day1, v_log.bz));
    END IF;
    IF p_import IS DISTINCT FROM v_last.id THEN
        PERFORM refuse(format(@refusal:import_undo_not_last@, coalesce(p_import::text, '')));
    END IF;
    IF v_last.undone_at IS NOT NULL THEN
        PERFORM refuse(format(@refusal:import_undo_already@, v_last.undone_at, v_last.undone_by));
    END IF;
    IF NOT is_administrator() AND v_last.username IS DISTINCT FROM session_user::text THEN
        PERFORM refuse(format(@refusal:import_undo_not_allowed@, v_last.username));
    END IF;
    v_ids := ARRAY(SELECT indicator_id FROM import_rows WHERE import_id = v_last.id
                    ORDER BY indicator_id);
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = ANY ($1) ORDER BY id FOR UPDATE', v_ids);
    v_lines := ARRAY(
        SELECT format(x.why, x.row_no, x.indicator_id)
          FROM (SELECT r.row_no, r.indicator_id,
                       CASE WHEN ind.id IS NULL THEN @refusal:import_row_gone@
                            WHEN coalesce(ind."6", 0) <> 0 OR a.id IS NOT NULL
                                THEN @refusal:import_row_allocated@
                            WHEN t.id IS NOT NULL THEN @refusal:import_row_transferred@
                            WHEN coalesce(ind."8", -1) <> -1 OR coalesce(ind."9", 0) <> 0
                                 OR s.id IS NOT NULL THEN @refusal:import_row_sub_records@
                            WHEN import_content(ind) IS DISTINCT FROM r.content
                                THEN @refusal:import_row_modified@
                       END AS why
                  FROM import_rows r
                  LEFT JOIN data ind ON ind.id = r.indicator_id
                  LEFT JOIN (SELECT DISTINCT x1."2" AS id FROM data1 x1
                               JOIN import_rows q ON q.indicator_id = x1."2"
                              WHERE q.import_id = v_last.id) a ON a.id = r.indicator_id
                  LEFT JOIN (SELECT x2.source_id AS id FROM transfers x2
                               JOIN import_rows q ON q.indicator_id = x2.source_id
                              WHERE q.import_id = v_last.id
                             UNION
                             SELECT x3.target_id FROM transfers x3
                               JOIN import_rows q ON q.indicator_id = x3.target_id
                              WHERE q.import_id = v_last.id) t ON t.id = r.indicator_id
                  LEFT JOIN (SELECT DISTINCT x4."8" AS id FROM data x4
                               JOIN import_rows q ON q.indicator_id = x4."8"
                              WHERE q.import_id = v_last.id) s ON s.id = r.indicator_id
                 WHERE r.import_id = v_last.id) x
         WHERE x.why IS NOT NULL
         ORDER BY x.row_no);
    IF cardinality(v_lines) > 0 THEN
        -- as many rows named as the program names (kImportUndoRowsShown)
        PERFORM refuse(format(@refusal:import_undo_blocked@,
            array_to_string(v_lines[1:10], E'\n')
            || CASE WHEN cardinality(v_lines) > 10
                    THEN E'\n' || format(@refusal:import_rows_more@, cardinality(v_lines) - 10)
                    ELSE '' END));
    END IF;
    DELETE FROM data WHERE id = ANY (v_ids);
    GET DIAGNOSTICS v_removed = ROW_COUNT;
    UPDATE imports SET undone_by = session_user::text,
                       undone_at = to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
     WHERE id = v_last.id;
    PERFORM log_append(p_log);
    RETURN v_removed;
END
$$;
