-- Batch allocations: one document to many units, all rows or none.
-- (The placeholders and the separator: see checks.sql.)

-- A batch of new allocations, all or none. p_rows is an array of
-- {"indicator": id, "amount": "123.45", "b", "c", "d", "i", "y": texts}, in
-- their order. The indicators charged are locked first (the parents, then the
-- indicators, each in id order); then each row is checked as allocation_new
-- checks one, against what the rows before it left, and written with its log
-- record; an indicator with sub-records is no row of a batch. One number for the batch (p_number, claimed as claim_number does)
-- or, with p_per_row, one per row: consecutive serials from p_offered, each
-- unused, the counter moved past the last. A refusal names the row:
-- "第 n 行（unit，金额 x）：why". The batch's record, its links and its log
-- record "批量下达：" + number(s) + "|" + count + "笔|合计" + total follow.
-- Returns each allocation's id and number with the indicator and parent it
-- charged.
CREATE FUNCTION @schema@.allocation_batch(p_rows jsonb, p_number text, p_per_row boolean,
                                          p_prefix text, p_offered text, p_year int,
                                          p_day text)
    RETURNS TABLE (o_batch bigint, o_id bigint, o_number text, o_indicator bigint,
                   o_parent bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_n int;
    v_k int;
    v_row jsonb;
    v_where text;
    v_indicator bigint;
    v_amount numeric;
    v_balance numeric;
    v_marker bigint;
    v_subs numeric;
    v_serial bigint;
    v_number text;
    v_first text;
    v_id bigint;
    v_total numeric := 0;
    v_batch bigint;
    v_ids bigint[] := '{}';
    v_numbers text[] := '{}';
    v_indicators bigint[] := '{}';
    v_parents bigint[] := '{}';
    v_no text;
BEGIN
    PERFORM check_day(p_day);
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' OR jsonb_array_length(p_rows) = 0 THEN
        PERFORM refuse(@refusal:batch_empty@);
    END IF;
    v_n := jsonb_array_length(p_rows);
    FOR v_k IN 1 .. v_n LOOP
        v_row := p_rows -> (v_k - 1);
        IF jsonb_typeof(v_row) <> 'object'
           OR jsonb_typeof(v_row -> 'indicator') NOT IN ('number', 'string')
           OR coalesce(v_row ->> 'indicator', '') !~ '^[0-9]{1,18}$'
           OR jsonb_typeof(v_row -> 'amount') NOT IN ('number', 'string')
           OR coalesce(v_row ->> 'amount', '') !~ '^-?[0-9]{1,15}(\.[0-9]{1,2})?$'
           OR EXISTS (SELECT 1 FROM jsonb_each(v_row) e
                       WHERE e.key IN ('b', 'c', 'd', 'i', 'y')
                         AND jsonb_typeof(e.value) <> 'string') THEN
            PERFORM refuse(format(@refusal:batch_row_invalid@, v_k));
        END IF;
        BEGIN
            PERFORM check_allocation_texts(NULL, v_row ->> 'b', v_row ->> 'c', v_row ->> 'y');
        EXCEPTION WHEN SQLSTATE 'VM001' THEN
            PERFORM refuse(format(@refusal:batch_row_refused@, v_k, SQLERRM));
        END;
    END LOOP;
    IF p_per_row IS NULL THEN
        PERFORM refuse(@refusal:batch_numbering_invalid@);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id IN (SELECT d."8" FROM @schema@.data d '
        'WHERE d.id = ANY ($1) AND d."8" >= 1) ORDER BY id FOR UPDATE',
        ARRAY(SELECT (e.v ->> 'indicator')::bigint FROM jsonb_array_elements(p_rows) AS e(v)));
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = ANY ($1) ORDER BY id FOR UPDATE',
        ARRAY(SELECT (e.v ->> 'indicator')::bigint FROM jsonb_array_elements(p_rows) AS e(v)));
    IF p_per_row THEN
        PERFORM lock_counter();
        PERFORM check_year(p_year);
        IF coalesce(p_offered, '') !~ '^[0-9]{1,30}$' THEN
            PERFORM refuse(@refusal:batch_numbers_counted@);
        END IF;
    ELSE
        v_number := claim_number(p_number, p_prefix, p_offered);
        PERFORM check_width('data1', 'a', v_number);
    END IF;
    FOR v_k IN 1 .. v_n LOOP
        v_row := p_rows -> (v_k - 1);
        v_indicator := (v_row ->> 'indicator')::bigint;
        v_amount := (v_row ->> 'amount')::numeric;
        v_where := format('第 %s 行（%s，金额 %s）：', v_k, coalesce(v_row ->> 'b', ''),
                          amount_text(v_amount));
        IF v_amount > 9999999999 THEN
            PERFORM refuse(v_where || @refusal:amount_too_large@);
        END IF;
        IF v_amount <= 0 THEN
            PERFORM refuse(v_where || @refusal:allocation_not_positive@);
        END IF;
        v_no := scope_refusal(ARRAY[v_indicator]);
        IF v_no IS NOT NULL THEN
            PERFORM refuse(v_where || v_no);
        END IF;
        SELECT coalesce("7", 0), "8", coalesce("9", 0) INTO v_balance, v_marker, v_subs
          FROM data WHERE id = v_indicator;
        IF NOT FOUND THEN
            PERFORM refuse(v_where || @refusal:indicator_gone_allocate@);
        END IF;
        -- an indicator with sub-records is allocated through them
        IF v_subs > 0 THEN
            PERFORM refuse(v_where || @refusal:batch_row_has_sub_records@);
        END IF;
        IF v_amount > v_balance THEN
            PERFORM refuse(v_where || @refusal:over_balance@);
        END IF;
        IF p_per_row THEN
            -- the first row from the serial offered, each next one after it
            v_serial := take_serial(coalesce(p_prefix, ''), p_year,
                                    CASE WHEN v_k = 1 THEN p_offered
                                         ELSE (v_serial + 1)::text END);
            v_number := document_number(coalesce(p_prefix, ''), p_year, v_serial);
            PERFORM check_width('data1', 'a', v_number);
        END IF;
        INSERT INTO data1 (a, b, c, d, i, "1", "2", "3", y, z, day1)
        VALUES (coalesce(v_number, ''), coalesce(v_row ->> 'b', ''),
                coalesce(v_row ->> 'c', ''), coalesce(v_row ->> 'd', ''),
                coalesce(v_row ->> 'i', ''), v_amount, v_indicator, coalesce(v_marker, 0),
                coalesce(v_row ->> 'y', ''), session_user::text, p_day)
        RETURNING id INTO v_id;
        PERFORM charge(v_indicator, v_amount);
        IF v_marker >= 1 AND NOT charge(v_marker, v_amount) THEN
            PERFORM refuse(v_where || @refusal:parent_gone_allocate@);
        END IF;
        PERFORM log_append('下达指标：' || coalesce(v_number, '') || '|'
                           || coalesce(v_row ->> 'b', '') || '|' || coalesce(v_row ->> 'c', '')
                           || '|' || coalesce(v_row ->> 'd', '') || '|' || amount_text(v_amount)
                           || '|' || coalesce(v_row ->> 'i', ''));
        IF v_k = 1 THEN
            v_first := v_number;
        END IF;
        v_total := v_total + v_amount;
        v_ids := v_ids || v_id;
        v_numbers := v_numbers || coalesce(v_number, '');
        v_indicators := v_indicators || v_indicator;
        v_parents := v_parents || CASE WHEN v_marker >= 1 THEN v_marker ELSE 0 END;
    END LOOP;
    IF p_per_row THEN
        IF v_n > 1 THEN
            v_number := v_first || '–' || v_number;
        END IF;
    END IF;
    INSERT INTO batches (number, per_row, row_count, total, username, at)
    VALUES (coalesce(v_number, ''), CASE WHEN p_per_row THEN 1 ELSE 0 END, v_n, v_total,
            session_user::text, to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'))
    RETURNING id INTO v_batch;
    INSERT INTO batch_rows (batch_id, row_no, allocation_id)
    SELECT v_batch, k, v_ids[k] FROM generate_subscripts(v_ids, 1) k;
    PERFORM log_append('批量下达：' || coalesce(v_number, '') || '|' || v_n || '笔|合计'
                       || amount_text(v_total));
    PERFORM announce(v_indicators || v_parents, v_ids);
    RETURN QUERY SELECT v_batch, v_ids[k], v_numbers[k], v_indicators[k], v_parents[k]
                   FROM generate_subscripts(v_ids, 1) k ORDER BY k;
END
$$;
