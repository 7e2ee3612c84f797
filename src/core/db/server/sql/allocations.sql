-- Allocations and the document numbers they carry: the server decides a
-- composed number's serial from the counter.
-- (The placeholders and the separator: see checks.sql.)
--
-- document_number, number_used, max_serial, lock_counter and take_serial are
-- the routines' own helpers: granted to no one (grants.sql revokes every
-- function from PUBLIC), so no clerk calls them; the routines that do check
-- the prefix, the year and the offered serial first, and the counter's lock
-- ends with the routine's own statement.

-- prefix[year]serial号
CREATE FUNCTION @schema@.document_number(p_prefix text, p_year int, p_serial bigint) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT p_prefix || '[' || p_year || ']' || p_serial || '号'
$$;
--;;
-- Whether an allocation or a transfer carries the number already: both
-- take theirs from the one counter.
CREATE FUNCTION @schema@.number_used(p_number text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = @schema@, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM data1 WHERE a = p_number)
        OR EXISTS (SELECT 1 FROM transfers WHERE number = p_number)
$$;
--;;
-- The largest serial a composed number carries: the counter and the window
-- compose at most 15 digits.
CREATE FUNCTION @schema@.max_serial() RETURNS bigint
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT 999999999999999::bigint
$$;
--;;
-- Locks the document counter (every claim of a number takes it first).
CREATE FUNCTION @schema@.lock_counter() RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    PERFORM velmora_users.check_isolation();
    PERFORM 1 FROM doc_counter WHERE id = 1 FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.doc_counter WHERE id = 1 FOR UPDATE');
    END IF;
END
$$;
--;;
-- The serial the server gives a composed number, the counter locked: from
-- p_from (what the window offered; digits only) but never past the
-- counter's next serial, the first whose number no allocation or transfer
-- carries. The counter moves up to it, so it only ever passes numbers that
-- are taken; a serial beyond max_serial() is refused.
CREATE FUNCTION @schema@.take_serial(p_prefix text, p_year int, p_from text) RETURNS bigint
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_counter bigint;
    v_serial bigint;
BEGIN
    SELECT serial INTO v_counter FROM doc_counter WHERE id = 1;
    IF coalesce(p_from, '') !~ '^[0-9]{1,30}$' OR v_counter IS NULL THEN
        PERFORM refuse(@refusal:serial_invalid@);
    END IF;
    v_serial := greatest(least(p_from::numeric, v_counter::numeric + 1), 1)::bigint;
    WHILE v_serial <= max_serial()
          AND number_used(document_number(p_prefix, p_year, v_serial)) LOOP
        v_serial := v_serial + 1;
    END LOOP;
    IF v_serial > max_serial() THEN
        PERFORM refuse(@refusal:serial_exhausted@);
    END IF;
    UPDATE doc_counter SET serial = greatest(serial, v_serial) WHERE id = 1;
    RETURN v_serial;
END
$$;
--;;
-- The serial the window offers for a composed number, read in one call: the
-- counter's next one, passed on over the numbers allocations and transfers
-- carry (the commit claims it again, take_serial); with the counter as it is.
CREATE FUNCTION @schema@.document_offer(p_prefix text, p_year int, OUT o_counter bigint,
                                        OUT o_serial bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    PERFORM check_year(p_year);
    PERFORM check_width('data1', 'a', p_prefix);
    SELECT serial INTO o_counter FROM doc_counter WHERE id = 1;
    o_counter := coalesce(o_counter, 0);
    o_serial := o_counter + 1;
    WHILE o_serial <= max_serial()
          AND number_used(document_number(coalesce(p_prefix, ''), p_year, o_serial)) LOOP
        o_serial := o_serial + 1;
    END LOOP;
END
$$;
--;;
-- The number an allocation is stored under, the counter locked. A number
-- composed from the counter (p_prefix, the year, the serial p_offered the
-- window offered: p_number is exactly that) gets its serial from
-- take_serial; a number typed by hand is taken as typed.
CREATE FUNCTION @schema@.claim_number(p_number text, p_prefix text, p_offered text) RETURNS text
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_prefix text := coalesce(p_prefix, '');
    v_tail text;
    v_middle text;
    v_year int;
BEGIN
    PERFORM lock_counter();
    IF coalesce(p_offered, '') !~ '^[0-9]{1,30}$' OR p_number IS NULL THEN
        RETURN p_number;
    END IF;
    v_tail := p_offered || '号';
    IF left(p_number, length(v_prefix)) <> v_prefix OR right(p_number, length(v_tail)) <> v_tail
       OR length(p_number) < length(v_prefix) + length(v_tail) + 3 THEN
        RETURN p_number;
    END IF;
    v_middle := substr(p_number, length(v_prefix) + 1,
                       length(p_number) - length(v_prefix) - length(v_tail));
    IF v_middle !~ '^\[[0-9]{1,9}\]$' THEN
        RETURN p_number;
    END IF;
    v_year := substr(v_middle, 2, length(v_middle) - 2)::int;
    RETURN document_number(v_prefix, v_year, take_serial(v_prefix, v_year, p_offered));
END
$$;
--;;
-- A new allocation from indicator p_indicator: never above its balance; the
-- indicator and its parent charged; the number claimed (claim_number); the
-- log record "下达指标：" + the number stored + "|" + p_log_tail. Returns
-- the allocation's id and its number.
CREATE FUNCTION @schema@.allocation_new(p_indicator bigint, p_number text, p_b text, p_c text,
                                        p_d text, p_i text, p_y text, p_amount numeric,
                                        p_day text, p_prefix text, p_offered text,
                                        p_log_tail text, OUT o_id bigint, OUT o_number text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_marker bigint;
    v_balance numeric;
BEGIN
    PERFORM check_scope(ARRAY[p_indicator]);
    PERFORM check_amounts(ARRAY[p_amount], 1);
    PERFORM check_day(p_day);
    PERFORM check_allocation_texts(p_number, p_b, p_c, p_y);
    v_marker := lock_indicator(p_indicator);
    SELECT coalesce("7", 0) INTO v_balance FROM data WHERE id = p_indicator;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:indicator_gone_allocate@);
    END IF;
    IF p_amount > v_balance THEN
        PERFORM refuse(@refusal:over_balance@);
    END IF;
    o_number := claim_number(p_number, p_prefix, p_offered);
    PERFORM check_width('data1', 'a', o_number);
    INSERT INTO data1 (a, b, c, d, i, "1", "2", "3", y, z, day1)
    VALUES (coalesce(o_number, ''), coalesce(p_b, ''), coalesce(p_c, ''), coalesce(p_d, ''),
            coalesce(p_i, ''), p_amount, p_indicator, coalesce(v_marker, 0), coalesce(p_y, ''),
            session_user::text, p_day)
    RETURNING id INTO o_id;
    PERFORM charge(p_indicator, p_amount);
    IF v_marker >= 1 AND NOT charge(v_marker, p_amount) THEN
        PERFORM refuse(@refusal:parent_gone_allocate@);
    END IF;
    PERFORM log_append('下达指标：' || coalesce(o_number, '') || '|' || coalesce(p_log_tail, ''));
    PERFORM announce(ARRAY[p_indicator, v_marker], ARRAY[o_id]);
END
$$;
--;;
-- An allocation rewritten: the new amount never above the indicator's
-- balance plus the amount it holds now; the indicator and its parent moved by
-- the difference. The allocation keeps its indicator, parent and date.
CREATE FUNCTION @schema@.allocation_modify(p_id bigint, p_number text, p_b text, p_c text,
                                           p_d text, p_i text, p_y text, p_amount numeric,
                                           p_log text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_indicator bigint;
    v_parent bigint;
    v_old numeric;
    v_balance numeric;
BEGIN
    PERFORM check_scope(NULL, NULL, ARRAY[p_id]);
    PERFORM check_amounts(ARRAY[p_amount], 1);
    PERFORM check_allocation_texts(p_number, p_b, p_c, p_y);
    SELECT "2", "3" INTO v_indicator, v_parent FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:allocation_gone@);
    END IF;
    IF v_indicator = 0 THEN
        PERFORM refuse(@refusal:allocation_mismatch@);
    END IF;
    PERFORM lock_indicator(v_indicator, CASE WHEN v_parent >= 1 THEN v_parent END);
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data1 WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    SELECT coalesce("1", 0) INTO v_old FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:allocation_gone@);
    END IF;
    SELECT coalesce("7", 0) INTO v_balance FROM data WHERE id = v_indicator;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:indicator_gone_reallocate@);
    END IF;
    IF p_amount > v_balance + v_old THEN
        PERFORM refuse(@refusal:over_balance@);
    END IF;
    UPDATE data1
       SET a = coalesce(p_number, ''), b = coalesce(p_b, ''), c = coalesce(p_c, ''),
           d = coalesce(p_d, ''), i = coalesce(p_i, ''), "1" = p_amount, y = coalesce(p_y, ''),
           z = session_user::text
     WHERE id = p_id;
    PERFORM charge(v_indicator, p_amount - v_old);
    IF v_parent >= 1 AND NOT charge(v_parent, p_amount - v_old) THEN
        PERFORM refuse(@refusal:parent_gone_reallocate@);
    END IF;
    PERFORM log_append(p_log);
    PERFORM announce(ARRAY[v_indicator, v_parent], ARRAY[p_id]);
END
$$;
--;;
-- An allocation deleted and the amount it holds given back to its indicator
-- and parent. One tied to no indicator (0) only loses its row and is not
-- logged. Returns what the clerk is told and whether the ledger changed.
CREATE FUNCTION @schema@.allocation_delete(p_id bigint, p_log text, OUT o_message text,
                                           OUT o_changed boolean)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_indicator bigint;
    v_parent bigint;
    v_amount numeric;
    v_row data1%ROWTYPE;
BEGIN
    PERFORM check_scope(NULL, NULL, ARRAY[p_id]);
    o_message := '删除成功！';
    o_changed := false;
    SELECT "2", "3" INTO v_indicator, v_parent FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:allocation_gone@);
    END IF;
    IF v_indicator > 0 THEN
        PERFORM lock_indicator(v_indicator, CASE WHEN v_parent >= 1 THEN v_parent END);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data1 WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    -- the whole row, for the recycle bin
    SELECT * INTO v_row FROM data1 WHERE id = p_id;
    DELETE FROM data1 WHERE id = p_id RETURNING coalesce("1", 0) INTO v_amount;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:allocation_gone@);
    END IF;
    PERFORM announce(ARRAY[v_indicator, v_parent], ARRAY[p_id]);
    IF v_indicator = 0 THEN
        PERFORM recycle_keep('allocation', p_id, to_jsonb(v_row), NULL, p_log);
        RETURN;
    END IF;
    IF charge(v_indicator, -v_amount) THEN
        o_changed := true;
        IF v_parent >= 1 AND NOT charge(v_parent, -v_amount) THEN
            o_message := o_message || '上级指标已不存在，下达金额只退回了该指标。';
        END IF;
    ELSE
        o_message := o_message || '该指标已不存在，下达金额未退回任何指标。';
    END IF;
    PERFORM recycle_keep('allocation', p_id, to_jsonb(v_row), log_append(p_log), p_log);
END
$$;
