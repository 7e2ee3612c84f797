-- The routines of one ledger schema on the office's server. Clerks and
-- administrators change a ledger only through these: they own nothing and hold
-- no INSERT, UPDATE or DELETE on its tables (but the report's scratch table).
-- Each routine runs as the owner role, with its search_path pinned to the
-- ledger, checks what the program checks on a ledger file, and writes its own
-- log record with the server's session_user as the actor.
--
-- @schema@ is the ledger's quoted name; @admin@, @user@ the two group roles.
-- @texts@ is the list of the text columns a clerk types, from the program's
-- column table, @text_names@ their names as texts; @text_values:X@ their
-- values taken by name from the jsonb X, '' for a name X lacks. @limits@ is
-- the width limits of the texts the routines write, with the name a clerk
-- knows each by ({"data": {"a": [255, "单位名称"], ...}, "data1": ...}).
-- Every lock is taken through velmora_users.take_lock, which refuses a
-- transaction that is not READ COMMITTED and ends a session that holds the
-- rows past its time.
-- A refusal is SQLSTATE VM001 with the clerk's message as its text.
-- Statements are separated by lines holding only "--;;".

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
        RAISE EXCEPTION USING ERRCODE = 'VM001', MESSAGE = '日志内容不能为空。';
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.rz_chain_head WHERE k = 1 FOR UPDATE');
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
CREATE FUNCTION @schema@.refuse(p_message text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = 'VM001', MESSAGE = p_message;
END
$$;
--;;
-- The amount rules every write shares, on the array as a whole and on each
-- element: one dimension, numbered from 1, exactly p_count amounts (else
-- p_count_message), none NULL, NaN or infinite, none beyond 9,999,999,999.00
-- (a negative one is allowed and raises a balance, down to what a stored
-- amount holds), each in whole cents.
CREATE FUNCTION @schema@.check_amounts(p_amounts numeric[], p_count int,
                                       p_count_message text DEFAULT '金额不全。') RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v numeric;
BEGIN
    IF p_amounts IS NULL OR p_count IS NULL
       OR coalesce(array_ndims(p_amounts), 1) <> 1 OR coalesce(array_lower(p_amounts, 1), 1) <> 1
       OR coalesce(array_length(p_amounts, 1), 0) <> p_count THEN
        PERFORM refuse(p_count_message);
    END IF;
    FOREACH v IN ARRAY p_amounts LOOP
        IF v IS NULL THEN
            PERFORM refuse('金额不全。');
        END IF;
        IF v = 'NaN'::numeric OR v IN ('Infinity'::numeric, '-Infinity'::numeric) THEN
            PERFORM refuse('金额无效。');
        END IF;
        IF v > 9999999999 OR v < -9999999999 THEN
            PERFORM refuse('金额太大！');
        END IF;
        IF v <> round(v, 2) THEN
            PERFORM refuse('金额只能精确到分。');
        END IF;
    END LOOP;
END
$$;
--;;
-- A day as the program stores it: a real date, "YYYY-MM-DD 00:00:00".
CREATE FUNCTION @schema@.check_day(p_day text) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_year int;
    v_month int;
BEGIN
    IF p_day IS NULL OR p_day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} 00:00:00$' THEN
        PERFORM refuse('日期无效。');
    END IF;
    v_year := substr(p_day, 1, 4)::int;
    v_month := substr(p_day, 6, 2)::int;
    IF v_year < 1 OR v_month NOT BETWEEN 1 AND 12 OR substr(p_day, 9, 2)::int
           NOT BETWEEN 1 AND extract(day FROM make_date(v_year, v_month, 1)
                                               + interval '1 month - 1 day')::int THEN
        PERFORM refuse('日期无效。');
    END IF;
END
$$;
--;;
-- The width limits of the texts the routines write (see @limits@ above).
CREATE FUNCTION @schema@.column_limits() RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT '@limits@'::jsonb
$$;
--;;
-- A text for the column p_column of p_table: within its width, refused
-- with the message the program gives (which names the field) otherwise.
CREATE FUNCTION @schema@.check_width(p_table text, p_column text, p_value text) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_limit jsonb := column_limits() -> p_table -> p_column;
BEGIN
    IF v_limit IS NOT NULL AND length(p_value) > (v_limit ->> 0)::int THEN
        PERFORM refuse(format('“%s”太长：最多%s个字，现有%s个字，多了%s个字。', v_limit ->> 1,
                              v_limit ->> 0, length(p_value),
                              length(p_value) - (v_limit ->> 0)::int));
    END IF;
END
$$;
--;;
-- The texts an allocation writes (number, unit, subject, subject code).
CREATE FUNCTION @schema@.check_allocation_texts(p_number text, p_b text, p_c text, p_y text)
    RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    PERFORM check_width('data1', 'a', p_number);
    PERFORM check_width('data1', 'b', p_b);
    PERFORM check_width('data1', 'c', p_c);
    PERFORM check_width('data1', 'y', p_y);
END
$$;
--;;
-- The texts of an indicator by column name: a name that is not a column a
-- clerk types here (a program newer than this ledger's routines, or a name
-- the rules keep) is refused rather than passed over.
CREATE FUNCTION @schema@.check_texts(p_texts jsonb) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_name text;
BEGIN
    IF p_texts IS NULL OR jsonb_typeof(p_texts) <> 'object' THEN
        PERFORM refuse('指标内容无效。');
    END IF;
    SELECT k INTO v_name FROM jsonb_object_keys(p_texts) k
     WHERE k <> ALL (ARRAY[@text_names@]::text[]) LIMIT 1;
    IF FOUND THEN
        PERFORM refuse(format('服务器上的账套不能保存字段“%s”：请管理员重新准备服务器数据库（--server-init）后再保存。', v_name));
    END IF;
    -- each a text, within its column's width
    IF EXISTS (SELECT 1 FROM jsonb_each(p_texts) e WHERE jsonb_typeof(e.value) <> 'string') THEN
        PERFORM refuse('指标内容无效。');
    END IF;
    FOR v_name IN SELECT k FROM jsonb_object_keys(p_texts) k ORDER BY k LOOP
        PERFORM check_width('data', v_name, p_texts ->> v_name);
    END LOOP;
END
$$;
--;;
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
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[v_parent]);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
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
    PERFORM check_texts(p_texts);
    PERFORM check_amounts(p_amounts, 4);
    PERFORM check_day(p_day);
    v_total := p_amounts[1] + p_amounts[2] + p_amounts[3] + p_amounts[4];
    IF p_parent IS NOT NULL THEN
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_parent]);
        SELECT "8" INTO v_parent_marker FROM data WHERE id = p_parent;
        IF NOT FOUND THEN
            PERFORM refuse(format('上级指标（ID %s）已不存在，无法保存！', p_parent));
        END IF;
        IF v_parent_marker >= 1 THEN
            PERFORM refuse(format('ID %s 本身是下级指标，不能在它下面再建下级！', p_parent));
        END IF;
        UPDATE data SET "8" = 0, "9" = coalesce("9", 0) + 1 WHERE id = p_parent;
        v_marker := p_parent;
    END IF;
    INSERT INTO data (@texts@, "1", "2", "3", "4", "5", "6", "7", "8", "9", j, day1)
    VALUES (@text_values:p_texts@, p_amounts[1], p_amounts[2], p_amounts[3], p_amounts[4],
            v_total, 0, v_total, v_marker, 0, session_user::text, p_day)
    RETURNING id INTO v_id;
    PERFORM log_append(p_log);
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
    PERFORM check_texts(p_texts);
    PERFORM check_amounts(p_amounts, 4);
    v_total := p_amounts[1] + p_amounts[2] + p_amounts[3] + p_amounts[4];
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    PERFORM 1 FROM data WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(format('该指标（ID %s）已不存在，无法修改！', coalesce(p_id::text, '')));
    END IF;
    UPDATE data
       SET (@texts@) = (SELECT @text_values:p_texts@),
           "1" = p_amounts[1], "2" = p_amounts[2], "3" = p_amounts[3], "4" = p_amounts[4],
           "5" = v_total, "6" = coalesce("6", 0), "7" = v_total - coalesce("6", 0)
     WHERE id = p_id;
    PERFORM log_append(p_log);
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
    PERFORM lock_indicator(p_id);
    SELECT * INTO v_row FROM data WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse(format('该指标（ID %s）已不存在，无法删除！', coalesce(p_id::text, '')));
    END IF;
    IF coalesce(v_row."9", 0) > 0 THEN
        PERFORM refuse('请先删除下级记录！');
    END IF;
    IF trunc(coalesce(v_row."6", 0)) >= 1 THEN
        PERFORM refuse('请先删除已下达指标记录！');
    END IF;
    IF v_row."8" >= 1 THEN
        UPDATE data SET "9" = coalesce("9", 0) - 1 WHERE id = v_row."8";
        IF NOT FOUND THEN
            v_note := format('上级指标（ID %s）已不存在，未调整其下级记录数。', v_row."8");
        END IF;
    END IF;
    DELETE FROM data WHERE id = p_id;
    PERFORM log_append(p_log);
    RETURN v_note;
END
$$;
--;;
-- Top-level indicators appended from a sheet, with one log record for all:
-- p_texts is an array of the rows' texts by column name, p_1..p_4 their
-- amounts.
CREATE FUNCTION @schema@.indicators_import(p_texts jsonb, p_1 numeric[], p_2 numeric[],
                                           p_3 numeric[], p_4 numeric[], p_day text, p_log text)
    RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_n int;
    k int;
BEGIN
    PERFORM check_day(p_day);
    IF p_texts IS NULL OR jsonb_typeof(p_texts) <> 'array' THEN
        PERFORM refuse('指标内容无效。');
    END IF;
    v_n := jsonb_array_length(p_texts);
    PERFORM check_amounts(p_1, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_2, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_3, v_n, '导入的行数与金额数不符，未导入任何数据。');
    PERFORM check_amounts(p_4, v_n, '导入的行数与金额数不符，未导入任何数据。');
    FOR k IN 1 .. v_n LOOP
        PERFORM check_texts(p_texts -> (k - 1));
    END LOOP;
    INSERT INTO data (@texts@, "1", "2", "3", "4", "5", "6", "7", "8", "9", day1)
    SELECT @text_values:t.e@, p_1[t.n], p_2[t.n], p_3[t.n], p_4[t.n],
           p_1[t.n] + p_2[t.n] + p_3[t.n] + p_4[t.n], 0,
           p_1[t.n] + p_2[t.n] + p_3[t.n] + p_4[t.n], -1, 0, p_day
      FROM jsonb_array_elements(p_texts) WITH ORDINALITY AS t(e, n)
     ORDER BY t.n;
    PERFORM log_append(p_log);
    RETURN v_n;
END
$$;
--;;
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
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.doc_counter WHERE id = 1 FOR UPDATE');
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
        PERFORM refuse('文号的序号无效。');
    END IF;
    v_serial := greatest(least(p_from::numeric, v_counter::numeric + 1), 1)::bigint;
    WHILE v_serial <= max_serial()
          AND number_used(document_number(p_prefix, p_year, v_serial)) LOOP
        v_serial := v_serial + 1;
    END LOOP;
    IF v_serial > max_serial() THEN
        PERFORM refuse('文号的序号已到上限，请更换编号头或年份后再编文号。');
    END IF;
    UPDATE doc_counter SET serial = greatest(serial, v_serial) WHERE id = 1;
    RETURN v_serial;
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
    PERFORM check_amounts(ARRAY[p_amount], 1);
    PERFORM check_day(p_day);
    PERFORM check_allocation_texts(p_number, p_b, p_c, p_y);
    v_marker := lock_indicator(p_indicator);
    SELECT coalesce("7", 0) INTO v_balance FROM data WHERE id = p_indicator;
    IF NOT FOUND THEN
        PERFORM refuse('该指标已不存在，无法下达！');
    END IF;
    IF p_amount > v_balance THEN
        PERFORM refuse('下达指标金额不能大于剩余指标金额！');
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
        PERFORM refuse('上级指标已不存在，无法下达！');
    END IF;
    PERFORM log_append('下达指标：' || coalesce(o_number, '') || '|' || coalesce(p_log_tail, ''));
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
    PERFORM check_amounts(ARRAY[p_amount], 1);
    PERFORM check_allocation_texts(p_number, p_b, p_c, p_y);
    SELECT "2", "3" INTO v_indicator, v_parent FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse('该下达记录已不存在！');
    END IF;
    IF v_indicator = 0 THEN
        PERFORM refuse('信息错误，无法修改！');
    END IF;
    PERFORM lock_indicator(v_indicator, CASE WHEN v_parent >= 1 THEN v_parent END);
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data1 WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    SELECT coalesce("1", 0) INTO v_old FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse('该下达记录已不存在！');
    END IF;
    SELECT coalesce("7", 0) INTO v_balance FROM data WHERE id = v_indicator;
    IF NOT FOUND THEN
        PERFORM refuse('该指标已不存在，无法修改！');
    END IF;
    IF p_amount > v_balance + v_old THEN
        PERFORM refuse('下达指标金额不能大于剩余指标金额！');
    END IF;
    UPDATE data1
       SET a = coalesce(p_number, ''), b = coalesce(p_b, ''), c = coalesce(p_c, ''),
           d = coalesce(p_d, ''), i = coalesce(p_i, ''), "1" = p_amount, y = coalesce(p_y, ''),
           z = session_user::text
     WHERE id = p_id;
    PERFORM charge(v_indicator, p_amount - v_old);
    IF v_parent >= 1 AND NOT charge(v_parent, p_amount - v_old) THEN
        PERFORM refuse('上级指标已不存在，无法修改！');
    END IF;
    PERFORM log_append(p_log);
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
BEGIN
    o_message := '删除成功！';
    o_changed := false;
    SELECT "2", "3" INTO v_indicator, v_parent FROM data1 WHERE id = p_id;
    IF NOT FOUND THEN
        PERFORM refuse('该下达记录已不存在！');
    END IF;
    IF v_indicator > 0 THEN
        PERFORM lock_indicator(v_indicator, CASE WHEN v_parent >= 1 THEN v_parent END);
    END IF;
    PERFORM velmora_users.take_lock('@schema@',
        'SELECT 1 FROM @schema@.data1 WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    DELETE FROM data1 WHERE id = p_id RETURNING coalesce("1", 0) INTO v_amount;
    IF NOT FOUND THEN
        PERFORM refuse('该下达记录已不存在！');
    END IF;
    IF v_indicator = 0 THEN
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
    PERFORM log_append(p_log);
END
$$;
--;;
-- An amount as the program shows it: two decimals, "," between thousands.
CREATE FUNCTION @schema@.amount_text(p_amount numeric) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT to_char(p_amount, 'FM999,999,999,999,990.00')
$$;
--;;
-- A batch of new allocations, all or none. p_rows is an array of
-- {"indicator": id, "amount": "123.45", "b", "c", "d", "i", "y": texts}, in
-- their order. The indicators charged are locked first (the parents, then the
-- indicators, each in id order); then each row is checked as allocation_new
-- checks one, against what the rows before it left, and written with its log
-- record. One number for the batch (p_number, claimed as claim_number does)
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
BEGIN
    PERFORM check_day(p_day);
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' OR jsonb_array_length(p_rows) = 0 THEN
        PERFORM refuse('批量下达没有任何记录。');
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
            PERFORM refuse(format('第 %s 行：内容无效。', v_k));
        END IF;
        BEGIN
            PERFORM check_allocation_texts(NULL, v_row ->> 'b', v_row ->> 'c', v_row ->> 'y');
        EXCEPTION WHEN SQLSTATE 'VM001' THEN
            PERFORM refuse(format('第 %s 行：%s', v_k, SQLERRM));
        END;
    END LOOP;
    IF p_per_row IS NULL THEN
        PERFORM refuse('批量下达的文号方式无效。');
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
        IF coalesce(p_offered, '') !~ '^[0-9]{1,30}$' OR p_year IS NULL THEN
            PERFORM refuse('每行一个文号时文号须由计数生成。');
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
            PERFORM refuse(v_where || '金额太大！');
        END IF;
        IF v_amount <= 0 THEN
            PERFORM refuse(v_where || '下达指标金额必须大于零！');
        END IF;
        SELECT coalesce("7", 0), "8" INTO v_balance, v_marker FROM data WHERE id = v_indicator;
        IF NOT FOUND THEN
            PERFORM refuse(v_where || '该指标已不存在，无法下达！');
        END IF;
        IF v_amount > v_balance THEN
            PERFORM refuse(v_where || '下达指标金额不能大于剩余指标金额！');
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
            PERFORM refuse(v_where || '上级指标已不存在，无法下达！');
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
    RETURN QUERY SELECT v_batch, v_ids[k], v_numbers[k], v_indicators[k], v_parents[k]
                   FROM generate_subscripts(v_ids, 1) k ORDER BY k;
END
$$;
--;;
CREATE FUNCTION @schema@.is_administrator() RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT pg_has_role(session_user, '@admin@', 'MEMBER')
$$;
--;;
-- Year-end carry-over, administrators only: the old ledger's indicators held
-- (clerks read on, their writes wait) until the transaction ends.
CREATE FUNCTION @schema@.carry_over_hold() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse('此操作需管理员权限！');
    END IF;
    LOCK TABLE data IN SHARE MODE;
END
$$;
--;;
-- The old ledger's record of a carry-over into the ledger p_new, which must
-- be a finished ledger of this database.
CREATE FUNCTION @schema@.carry_over_log(p_new text, p_text text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse('此操作需管理员权限！');
    END IF;
    -- a ledger of ours, or the one this administrator is making
    IF NOT EXISTS (SELECT 1 FROM pg_namespace
                    WHERE nspname = p_new
                      AND obj_description(oid, 'pg_namespace')
                          IN ('velmora-ledger:1', 'velmora-ledger-unsealed:' || session_user)) THEN
        PERFORM refuse(format('服务器上没有账套“%s”。', p_new));
    END IF;
    PERFORM log_append(p_text);
END
$$;
--;;
-- The rows of one transfer between indicators, for transfer_new and
-- transfer_reverse: p_amount moved from p_source's adjustment [3] (and so its
-- [5] and [7]) to p_target's, each direct parent moving with its sub-record
-- (a parent of both sides keeps its amounts). The parents are locked first,
-- then the two indicators, each in id order, so two transfers never wait on
-- each other. Never above the source's balance nor its parent's (p_over is
-- the refusal); the number claimed (claim_number) and never one an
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
    PERFORM check_amounts(ARRAY[p_amount], 1);
    IF p_amount <= 0 THEN
        PERFORM refuse('调剂金额必须大于零！');
    END IF;
    PERFORM check_day(p_day);
    IF p_source IS NULL OR p_target IS NULL THEN
        PERFORM refuse('请选择调出指标和调入指标！');
    END IF;
    IF p_source = p_target THEN
        PERFORM refuse('调出指标与调入指标不能相同！');
    END IF;
    IF coalesce(trim(p_number), '') = '' THEN
        PERFORM refuse('请先编文号！');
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
        PERFORM refuse(format('调出指标（ID %s）已不存在！', p_source));
    END IF;
    SELECT * INTO v_tgt FROM data WHERE id = p_target;
    IF NOT FOUND THEN
        PERFORM refuse(format('调入指标（ID %s）已不存在！', p_target));
    END IF;
    IF p_amount > coalesce(v_src."7", 0) THEN
        PERFORM refuse(p_over);
    END IF;
    IF v_src."8" >= 1 THEN
        SELECT coalesce("7", 0) INTO v_parent_balance FROM data WHERE id = v_src."8";
        IF NOT FOUND THEN
            PERFORM refuse(format('调出指标的上级指标（ID %s）已不存在！', v_src."8"::bigint));
        END IF;
        IF p_amount > v_parent_balance THEN
            PERFORM refuse('调剂金额不能大于调出指标上级指标的结余！');
        END IF;
    END IF;
    IF v_tgt."8" >= 1 AND NOT EXISTS (SELECT 1 FROM data WHERE id = v_tgt."8") THEN
        PERFORM refuse(format('调入指标的上级指标（ID %s）已不存在！', v_tgt."8"::bigint));
    END IF;
    o_number := claim_number(p_number, p_prefix, p_offered);
    IF number_used(o_number) THEN
        PERFORM refuse(format('文号“%s”已被使用，请重新编文号！', o_number));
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
                          p_day, NULL, '调剂金额不能大于调出指标的结余！') w;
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
        PERFORM refuse('该调剂记录已不存在！');
    END IF;
    IF v.reverses IS NOT NULL THEN
        PERFORM refuse('冲回记录不能再冲回！');
    END IF;
    IF v.reversed_by IS NOT NULL THEN
        PERFORM refuse('该调剂已经冲回，不能重复冲回！');
    END IF;
    SELECT w.o_id, w.o_number, w.o_changed INTO o_id, o_number, o_changed
      FROM transfer_write(v.target_id, v.source_id, v.amount, p_number, p_prefix, p_offered,
                          '冲回：' || v.number, p_day, v.id,
                          '调入指标的结余已不足冲回金额，无法冲回！') w;
END
$$;
--;;
-- What a newer program compares to bring a ledger's routines up to date.
CREATE FUNCTION @schema@.routines_version() RETURNS text
LANGUAGE sql IMMUTABLE AS $$SELECT '@routines_version@'$$;
--;;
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
        @schema@.allocation_new(bigint, text, text, text, text, text, text, numeric, text, text,
                                text, text),
        @schema@.allocation_modify(bigint, text, text, text, text, text, text, numeric, text),
        @schema@.allocation_delete(bigint, text),
        @schema@.transfer_new(bigint, bigint, numeric, text, text, text, text, text),
        @schema@.transfer_reverse(bigint, text, text, text, text),
        @schema@.allocation_batch(jsonb, text, boolean, text, text, int, text),
        @schema@.chain_field(text),
        @schema@.chain_hash(bigint, text, text, text, text),
        @schema@.is_administrator(),
        @schema@.routines_version()
        TO "@admin@", "@user@";
    GRANT EXECUTE ON FUNCTION @schema@.carry_over_hold(), @schema@.carry_over_log(text, text)
        TO "@admin@";
END
$$;
--;;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA @schema@ FROM PUBLIC;
