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

-- The checks every routine of a ledger shares, one place per kind: the
-- refusal, the amounts, the day, the texts and their widths; and what the
-- routines ask of the session (an administrator) and of themselves (their
-- version).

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
                                       p_count_message text DEFAULT @refusal:amount_incomplete@) RETURNS void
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
            PERFORM refuse(@refusal:amount_incomplete@);
        END IF;
        IF v = 'NaN'::numeric OR v IN ('Infinity'::numeric, '-Infinity'::numeric) THEN
            PERFORM refuse(@refusal:amount_invalid@);
        END IF;
        IF v > 9999999999 OR v < -9999999999 THEN
            PERFORM refuse(@refusal:amount_too_large@);
        END IF;
        IF v <> round(v, 2) THEN
            PERFORM refuse(@refusal:amount_cents@);
        END IF;
    END LOOP;
END
$$;
--;;
-- The year of a composed document number: what its brackets hold, 1 to 9
-- digits.
CREATE FUNCTION @schema@.check_year(p_year int) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF p_year IS NULL OR p_year NOT BETWEEN 1 AND 999999999 THEN
        PERFORM refuse(@refusal:year_invalid@);
    END IF;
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
        PERFORM refuse(@refusal:date_invalid@);
    END IF;
    v_year := substr(p_day, 1, 4)::int;
    v_month := substr(p_day, 6, 2)::int;
    IF v_year < 1 OR v_month NOT BETWEEN 1 AND 12 OR substr(p_day, 9, 2)::int
           NOT BETWEEN 1 AND extract(day FROM make_date(v_year, v_month, 1)
                                               + interval '1 month - 1 day')::int THEN
        PERFORM refuse(@refusal:date_invalid@);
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
        PERFORM refuse(format(@refusal:text_too_long@, v_limit ->> 1,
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
        PERFORM refuse(@refusal:indicator_invalid@);
    END IF;
    SELECT k INTO v_name FROM jsonb_object_keys(p_texts) k
     WHERE k <> ALL (ARRAY[@text_names@]::text[]) LIMIT 1;
    IF FOUND THEN
        PERFORM refuse(format(@refusal:field_not_kept@, v_name));
    END IF;
    -- each a text, within its column's width
    IF EXISTS (SELECT 1 FROM jsonb_each(p_texts) e WHERE jsonb_typeof(e.value) <> 'string') THEN
        PERFORM refuse(@refusal:indicator_invalid@);
    END IF;
    FOR v_name IN SELECT k FROM jsonb_object_keys(p_texts) k ORDER BY k LOOP
        PERFORM check_width('data', v_name, p_texts ->> v_name);
    END LOOP;
END
$$;
--;;
-- An amount as the program shows it: two decimals, "," between thousands.
CREATE FUNCTION @schema@.amount_text(p_amount numeric) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT to_char(p_amount, 'FM999,999,999,999,990.00')
$$;
--;;
CREATE FUNCTION @schema@.is_administrator() RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT pg_has_role(session_user, '@admin@', 'MEMBER')
$$;
--;;
-- The sections' scope of the session's login: whether it sees every unit (an
-- administrator, or a login in no section), and the units of its sections.
-- The row-level policies (sections.sql) spell out the same.
CREATE FUNCTION @schema@.scope_all() RETURNS boolean
LANGUAGE sql STABLE SET search_path = @schema@, pg_temp AS $$
    SELECT pg_has_role(session_user, '@admin@', 'MEMBER')
        OR NOT EXISTS (SELECT 1 FROM section_users WHERE user_name = session_user::text)
$$;
--;;
-- The refusal of a write that reaches, outside the login's sections, the
-- indicators p_ids (their units), the allocations p_allocations (their
-- indicators' units, or the unit each was made to when its indicator is gone)
-- or the units p_units; NULL when all are inside. A row that is gone passes
-- here and is refused by the routine as gone.
CREATE FUNCTION @schema@.scope_refusal(p_ids bigint[], p_units text[] DEFAULT NULL,
                                       p_allocations bigint[] DEFAULT NULL) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_unit text;
BEGIN
    IF scope_all() THEN
        RETURN NULL;
    END IF;
    FOR v_unit IN
        SELECT x.u FROM unnest(coalesce(p_units, '{}'::text[])) AS x(u)
        UNION ALL
        SELECT d.a FROM unnest(coalesce(p_ids, '{}'::bigint[])) AS x(id) JOIN data d ON d.id = x.id
        UNION ALL
        SELECT coalesce((SELECT d.a FROM data d WHERE d.id = a1."2"), a1.b)
          FROM unnest(coalesce(p_allocations, '{}'::bigint[])) AS x(id)
          JOIN data1 a1 ON a1.id = x.id
    LOOP
        IF NOT EXISTS (SELECT 1 FROM section_users s JOIN section_units u ON u.section = s.section
                        WHERE s.user_name = session_user::text
                          AND u.unit = coalesce(v_unit, '')) THEN
            RETURN format(@refusal:outside_sections@, coalesce(v_unit, ''));
        END IF;
    END LOOP;
    RETURN NULL;
END
$$;
--;;
-- The same as a refusal: the one scope check at the top of each write.
CREATE FUNCTION @schema@.check_scope(p_ids bigint[], p_units text[] DEFAULT NULL,
                                     p_allocations bigint[] DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_no text := scope_refusal(p_ids, p_units, p_allocations);
BEGIN
    IF v_no IS NOT NULL THEN
        PERFORM refuse(v_no);
    END IF;
END
$$;
--;;
-- What a newer program compares to bring a ledger's routines up to date.
CREATE FUNCTION @schema@.routines_version() RETURNS text
LANGUAGE sql IMMUTABLE AS $$SELECT '@routines_version@'$$;
--;;
-- Locks one indicator's row: at once when nobody holds it (a plan kept with
-- the routine, in its own transaction), else through velmora_users.take_lock.
CREATE FUNCTION @schema@.lock_data_row(p_id bigint) RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    PERFORM velmora_users.check_isolation();
    PERFORM 1 FROM data WHERE id = p_id FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        PERFORM velmora_users.take_lock('@schema@',
            'SELECT 1 FROM @schema@.data WHERE id = $1[1] FOR UPDATE', ARRAY[p_id]);
    END IF;
END
$$;
