-- Transfers between indicators and their reversal.
-- (The placeholders and the separator: see checks.sql.)

-- The rows of one transfer between indicators, for transfer_new and
-- transfer_reverse: p_amount moved from p_source's adjustment [3] (and so its
-- [5] and [7]) to p_target's, each direct parent moving with its sub-record
-- (a parent of both sides keeps its amounts). The parents are locked first,
-- then the two indicators, each in id order, so two transfers never wait on
-- each other. Neither side may have sub-records of its own. Never above the
-- source's balance (p_over is the refusal), nor above its parent's when the
-- parent falls with it; the number claimed (claim_number) and never one an
-- allocation or a transfer carries; the transfer's row and two log records
-- naming each other's side. Returns the row's id, its number and the
-- indicators moved.
CREATE FUNCTION @schema@.transfer_write(p_source bigint, p_target bigint, p_amount numeric,
                                        p_number text, p_prefix text, p_offered text,
                                        p_reason text, p_day text, p_reverses bigint,
                                        p_over text, OUT o_id bigint, OUT o_number text,
                                        OUT o_changed bigint[])
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_src data%ROWTYPE;
    v_tgt data%ROWTYPE;
    v_parents bigint[];
    v_parent_balance numeric;
    v_id bigint;
    v_delta numeric;
    v_when text := to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS');
    v_head text;
    v_tail text;
BEGIN
    PERFORM check_scope(ARRAY[p_source, p_target]);
    PERFORM check_amounts(ARRAY[p_amount], 1);
    IF p_amount <= 0 THEN
        PERFORM refuse(@refusal:transfer_not_positive@);
    END IF;
    PERFORM check_day(p_day);
    IF p_source IS NULL OR p_target IS NULL THEN
        PERFORM refuse(@refusal:transfer_pick_both@);
    END IF;
    IF p_source = p_target THEN
        PERFORM refuse(@refusal:transfer_same_indicator@);
    END IF;
    IF coalesce(trim(p_number), '') = '' THEN
        PERFORM refuse(@refusal:number_first@);
    END IF;
    PERFORM check_width('data1', 'a', p_number);
    SELECT array_agg(DISTINCT "8"::bigint) INTO v_parents
      FROM data WHERE id IN (p_source, p_target) AND "8" >= 1;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = ANY ($1) ORDER BY id FOR UPDATE',
        coalesce(v_parents, '{}'::bigint[]));
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = ANY ($1) ORDER BY id FOR UPDATE',
        ARRAY[p_source, p_target]);
    SELECT * INTO v_src FROM data WHERE id = p_source;
    IF NOT FOUND THEN
        PERFORM refuse(format(@refusal:source_gone@, p_source));
    END IF;
    SELECT * INTO v_tgt FROM data WHERE id = p_target;
    IF NOT FOUND THEN
        PERFORM refuse(format(@refusal:target_gone@, p_target));
    END IF;
    -- an indicator with sub-records moves only with them
    IF coalesce(v_src."9", 0) > 0 THEN
        PERFORM refuse(@refusal:transfer_source_has_sub_records@);
    END IF;
    IF coalesce(v_tgt."9", 0) > 0 THEN
        PERFORM refuse(@refusal:transfer_target_has_sub_records@);
    END IF;
    -- the source's own balance bounds every transfer; its parent's only when
    -- the parent falls with it (not between two sub-records of one parent)
    IF p_amount > coalesce(v_src."7", 0) THEN
        PERFORM refuse(p_over);
    END IF;
    IF v_src."8" >= 1 THEN
        SELECT coalesce("7", 0) INTO v_parent_balance FROM data WHERE id = v_src."8";
        IF NOT FOUND THEN
            PERFORM refuse(format(@refusal:source_parent_gone@, v_src."8"::bigint));
        END IF;
        IF v_src."8" <> p_target AND v_src."8" IS DISTINCT FROM v_tgt."8"
           AND p_amount > v_parent_balance THEN
            PERFORM refuse(@refusal:transfer_over_source_parent@);
        END IF;
    END IF;
    IF v_tgt."8" >= 1 AND NOT EXISTS (SELECT 1 FROM data WHERE id = v_tgt."8") THEN
        PERFORM refuse(format(@refusal:target_parent_gone@, v_tgt."8"::bigint));
    END IF;
    o_number := claim_number(p_number, p_prefix, p_offered);
    IF number_used(o_number) THEN
        PERFORM refuse(format(@refusal:number_taken@, o_number));
    END IF;
    o_changed := '{}'::bigint[];
    FOR v_id, v_delta IN
        SELECT m.id, sum(m.delta)
          FROM (VALUES (p_source, -p_amount),
                       (CASE WHEN v_src."8" >= 1 THEN v_src."8"::bigint END, -p_amount),
                       (p_target, p_amount),
                       (CASE WHEN v_tgt."8" >= 1 THEN v_tgt."8"::bigint END, p_amount))
               AS m(id, delta)
         WHERE m.id IS NOT NULL GROUP BY m.id ORDER BY m.id
    LOOP
        o_changed := o_changed || v_id;
        IF v_delta <> 0 THEN
            UPDATE data SET "3" = coalesce("3", 0) + v_delta, "5" = coalesce("5", 0) + v_delta,
                            "7" = coalesce("7", 0) + v_delta
             WHERE id = v_id;
        END IF;
    END LOOP;
    INSERT INTO transfers (number, source_id, target_id, amount, reason, day, username, made_at,
                           reverses, source_unit, source_project, target_unit, target_project)
    VALUES (o_number, p_source, p_target, p_amount, coalesce(p_reason, ''), p_day,
            session_user::text, v_when, p_reverses, coalesce(v_src.a, ''), coalesce(v_src.b, ''),
            coalesce(v_tgt.a, ''), coalesce(v_tgt.b, ''))
    RETURNING id INTO o_id;
    IF p_reverses IS NOT NULL THEN
        UPDATE transfers SET reversed_by = o_id WHERE id = p_reverses;
    END IF;
    v_head := o_number || format('|调出ID %s→调入ID %s|', p_source, p_target);
    v_tail := '|金额：' || to_char(p_amount, 'FM9999999999990.00') || '|理由：'
              || coalesce(p_reason, '');
    PERFORM log_append('调剂调出：' || v_head || '调入：' || coalesce(v_tgt.a, '') || '/'
                       || coalesce(v_tgt.b, '') || v_tail);
    PERFORM log_append('调剂调入：' || v_head || '调出：' || coalesce(v_src.a, '') || '/'
                       || coalesce(v_src.b, '') || v_tail);
    PERFORM announce(o_changed, '{}');
END
$$;
--;;
-- A transfer from p_source to p_target (transfer_write).
CREATE FUNCTION @schema@.transfer_new(p_source bigint, p_target bigint, p_amount numeric,
                                      p_number text, p_prefix text, p_offered text,
                                      p_reason text, p_day text, OUT o_id bigint,
                                      OUT o_number text, OUT o_changed bigint[])
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    SELECT w.o_id, w.o_number, w.o_changed INTO o_id, o_number, o_changed
      FROM transfer_write(p_source, p_target, p_amount, p_number, p_prefix, p_offered, p_reason,
                          p_day, NULL, @refusal:transfer_over_source@) w;
END
$$;
--;;
-- The opposite of transfer p_id: the same amount back from its target to its
-- source under a number of its own, the reason "冲回：" + its number; refused
-- for a reversal and for a transfer reversed already. The two rows then name
-- each other (reverses, reversed_by).
CREATE FUNCTION @schema@.transfer_reverse(p_id bigint, p_number text, p_prefix text,
                                          p_offered text, p_day text, OUT o_id bigint,
                                          OUT o_number text, OUT o_changed bigint[])
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v transfers%ROWTYPE;
BEGIN
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.transfers WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    SELECT * INTO v FROM transfers WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(@refusal:transfer_gone@);
    END IF;
    IF v.reverses IS NOT NULL THEN
        PERFORM refuse(@refusal:reversal_of_reversal@);
    END IF;
    IF v.reversed_by IS NOT NULL THEN
        PERFORM refuse(@refusal:already_reversed@);
    END IF;
    SELECT w.o_id, w.o_number, w.o_changed INTO o_id, o_number, o_changed
      FROM transfer_write(v.target_id, v.source_id, v.amount, p_number, p_prefix, p_offered,
                          '冲回：' || v.number, p_day, v.id,
                          @refusal:reversal_over_target@) w;
END
$$;
