-- The user store's routines on the office's server, made by the owner role
-- (@owner@, without login) when the office database is prepared. Logins own
-- nothing and have no CREATEROLE: administrators manage the program's users
-- and make ledgers only through these routines, which touch nothing but
-- members of the two group roles and the program's own ledger schemas.
--
-- @admin@, @user@: the group roles; @owner@: the owner role. Statements are
-- separated by lines holding only "--;;". Every statement can run again.

CREATE OR REPLACE FUNCTION velmora_users.refuse(p_message text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = 'VM001', MESSAGE = p_message;
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.is_administrator() RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT pg_has_role(session_user, '@admin@', 'MEMBER')
$$;
--;;
-- An administrator, or the database owner who prepared the database (who
-- acts as the owner role and makes the first administrator).
CREATE OR REPLACE FUNCTION velmora_users.require_administrator() RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    -- a login dropped while this session waited for the store has no rights
    -- (and no name: its role is gone)
    BEGIN
        PERFORM session_user::text;
    EXCEPTION WHEN undefined_object THEN
        PERFORM refuse(@refusal:administrators_only@);
    END;
    IF NOT is_administrator() AND NOT pg_has_role(session_user, '@owner@', 'MEMBER') THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
END
$$;
--;;
-- Every write routine runs in the default isolation, READ COMMITTED: each of
-- its statements then reads what was committed before it, after the locks it
-- waited for. Under a snapshot taken earlier (REPEATABLE READ, SERIALIZABLE)
-- a count or a lookup after a lock could miss another session's commit.
CREATE OR REPLACE FUNCTION velmora_users.check_isolation() RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    IF current_setting('transaction_isolation') <> 'read committed' THEN
        PERFORM refuse(@refusal:isolation_level@);
    END IF;
END
$$;
--;;
-- How long a transaction may hold rows of a ledger (or of the user store)
-- that another session waits for before the server ends it, in seconds.
CREATE OR REPLACE FUNCTION velmora_users.stall_seconds() RETURNS integer
LANGUAGE sql STABLE SET search_path = velmora_users, pg_temp AS $$
    SELECT coalesce((SELECT seconds FROM limits WHERE name = 'stall'), 20)
$$;
--;;
-- Ends the sessions that hold the schema p_schema (its name as SQL spells
-- it, quoted where it must be) up: those whose
-- transaction is older than stall_seconds() and holds a lock that can stop
-- a writer there (anything but a reader's ACCESS SHARE; the report's
-- scratch table is every clerk's own). Returns how many were ended.
CREATE OR REPLACE FUNCTION velmora_users.end_stalled(p_schema text) RETURNS integer
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
DECLARE
    v_ended integer := 0;
    v_pid integer;
BEGIN
    FOR v_pid IN
        SELECT a.pid FROM pg_catalog.pg_stat_activity a
         WHERE a.datname = current_database() AND a.pid <> pg_backend_pid()
           AND a.xact_start < clock_timestamp() - make_interval(secs => stall_seconds())
           AND EXISTS (SELECT 1 FROM pg_catalog.pg_locks l
                         JOIN pg_catalog.pg_class c ON c.oid = l.relation
                        WHERE l.pid = a.pid AND l.granted AND l.mode <> 'AccessShareLock'
                          AND c.relnamespace = to_regnamespace(p_schema)
                          AND c.relname <> 'data_temp')
    LOOP
        IF pg_terminate_backend(v_pid, 2000) THEN
            v_ended := v_ended + 1;
        END IF;
    END LOOP;
    RETURN v_ended;
END
$$;
--;;
-- Runs p_lock (a statement that locks rows or a table of p_schema, spelled
-- as end_stalled takes it, with $1
-- the ids when it takes some) waiting a second at a time: a session that
-- holds them past stall_seconds() is ended and the lock taken; after about
-- six seconds without it the clerk is told that the rows are busy.
CREATE OR REPLACE FUNCTION velmora_users.take_lock(p_schema text, p_lock text,
                                                   p_ids bigint[] DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
DECLARE
    v_until timestamptz;
    v_saved text;
    v_got bigint;
    v_try int;
BEGIN
    PERFORM check_isolation();
    -- one row that nobody holds: taken at once, in the routine's own
    -- transaction (a lock taken in a subtransaction and then updated costs
    -- the server a multixact)
    IF p_lock LIKE '%FOR UPDATE' AND coalesce(cardinality(p_ids), 1) <= 1 THEN
        EXECUTE 'SELECT count(*) FROM (' || p_lock || ' SKIP LOCKED) t' INTO v_got USING p_ids;
        IF v_got > 0 THEN
            RETURN;
        END IF;
        -- a row that is not there has nothing to wait for
        EXECUTE 'SELECT count(*) FROM (' || left(p_lock, length(p_lock) - length(' FOR UPDATE'))
                || ') t' INTO v_got USING p_ids;
        IF v_got = 0 THEN
            RETURN;
        END IF;
        -- another clerk's commit holds it for a moment: asked again after
        -- 1, 2, 4 and then 8 ms, about a tenth of a second in all, before
        -- the patient way
        FOR v_try IN 1 .. 16 LOOP
            PERFORM pg_sleep(least(0.008, 0.001 * 2 ^ (v_try - 1)));
            EXECUTE 'SELECT count(*) FROM (' || p_lock || ' SKIP LOCKED) t' INTO v_got
                USING p_ids;
            IF v_got > 0 THEN
                RETURN;
            END IF;
        END LOOP;
    END IF;
    v_until := clock_timestamp() + interval '6 seconds';
    v_saved := current_setting('lock_timeout');
    LOOP
        BEGIN
            PERFORM set_config('lock_timeout', '1s', true);
            EXECUTE p_lock USING p_ids;
            PERFORM set_config('lock_timeout', v_saved, true);
            RETURN;
        EXCEPTION WHEN lock_not_available THEN
            -- the lock timed out; the setting went back with the attempt
        END;
        IF end_stalled(p_schema) = 0 AND clock_timestamp() > v_until THEN
            PERFORM refuse(@refusal:rows_busy@);
        END IF;
    END LOOP;
END
$$;
--;;
-- The one lock every change of the user store takes first, so that what a
-- routine counts (the administrators) stays as counted until it commits.
CREATE OR REPLACE FUNCTION velmora_users.lock_store() RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    PERFORM take_lock('velmora_users', 'LOCK TABLE velmora_users.yh IN SHARE ROW EXCLUSIVE MODE');
END
$$;
--;;
-- A user name as the program takes one: not empty, nothing the program
-- trims away at either end, at most 10 characters, no ',' (a role list's
-- separator) and no control character; not a name PostgreSQL keeps.
CREATE OR REPLACE FUNCTION velmora_users.check_user_name(p_name text) RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    IF p_name IS NULL OR p_name = '' OR length(p_name) > 10 OR position(',' in p_name) > 0
       OR p_name ~ '[[:cntrl:]]' OR p_name LIKE 'pg\_%'
       OR p_name ~ '^[\s\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\u0085]'
       OR p_name ~ '[\s\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\u0085]$' THEN
        PERFORM refuse(format(@refusal:user_name_unusable@, coalesce(p_name, '')));
    END IF;
END
$$;
--;;
-- A login of the program: a role that can log in, is no superuser and is a
-- direct member of one of the two group roles.
CREATE OR REPLACE FUNCTION velmora_users.program_login(p_name text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (
        SELECT 1 FROM pg_roles u
          JOIN pg_auth_members m ON m.member = u.oid
          JOIN pg_roles g ON g.oid = m.roleid
         WHERE u.rolname = p_name AND u.rolcanlogin AND NOT u.rolsuper
           AND u.rolname <> '@owner@' AND g.rolname IN ('@admin@', '@user@'))
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.check_group(p_role text) RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    IF p_role IS NULL OR p_role NOT IN ('@admin@', '@user@') THEN
        PERFORM refuse(format(@refusal:role_unknown@, coalesce(p_role, '')));
    END IF;
END
$$;
--;;
-- A password reaches the server only as a SCRAM-SHA-256 verifier made on the
-- clerk's computer: a plain password is never stored.
CREATE OR REPLACE FUNCTION velmora_users.check_verifier(p_verifier text) RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    IF p_verifier IS NULL OR p_verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        PERFORM refuse(@refusal:verifier_required@);
    END IF;
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.administrators_besides(p_name text) RETURNS bigint
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT count(*) FROM pg_roles u
      JOIN pg_auth_members m ON m.member = u.oid
      JOIN pg_roles g ON g.oid = m.roleid
     WHERE g.rolname = '@admin@' AND u.rolcanlogin AND u.rolname <> p_name
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.user_create(p_name text, p_verifier text, p_role text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    -- the store locked first: the rights and counts below are then as
    -- committed by whoever held it
    PERFORM lock_store();
    PERFORM require_administrator();
    PERFORM check_group(p_role);
    PERFORM check_user_name(p_name);
    PERFORM check_verifier(p_verifier);
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_name) THEN
        PERFORM refuse(@refusal:user_exists@);
    END IF;
    EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION '
                   'NOBYPASSRLS INHERIT CONNECTION LIMIT @connection_limit@ PASSWORD %L IN ROLE %I',
                   p_name, p_verifier, p_role);
    INSERT INTO yh (username, password, a, day)
    VALUES (p_name, '', p_role, to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'));
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.user_set_role(p_name text, p_role text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
DECLARE
    v_other text := CASE WHEN p_role = '@admin@' THEN '@user@' ELSE '@admin@' END;
BEGIN
    -- the store locked first: the rights and counts below are then as
    -- committed by whoever held it
    PERFORM lock_store();
    PERFORM require_administrator();
    PERFORM check_group(p_role);
    IF NOT program_login(p_name) THEN
        PERFORM refuse(format(@refusal:not_a_user@, coalesce(p_name, '')));
    END IF;
    IF p_role = '@user@' AND pg_has_role(p_name, '@admin@', 'MEMBER')
       AND administrators_besides(p_name) = 0 THEN
        PERFORM refuse(format(@refusal:last_administrator_demote@,
                              p_name));
    END IF;
    EXECUTE format('GRANT %I TO %I', p_role, p_name);
    IF EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                JOIN pg_roles u ON u.oid = m.member
                WHERE g.rolname = v_other AND u.rolname = p_name) THEN
        EXECUTE format('REVOKE %I FROM %I', v_other, p_name);
    END IF;
    UPDATE yh SET a = p_role WHERE username = p_name;
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.user_set_password(p_name text, p_verifier text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    -- the store locked first: the rights and counts below are then as
    -- committed by whoever held it
    PERFORM lock_store();
    PERFORM require_administrator();
    IF NOT program_login(p_name) THEN
        PERFORM refuse(format(@refusal:not_a_user@, coalesce(p_name, '')));
    END IF;
    PERFORM check_verifier(p_verifier);
    EXECUTE format('ALTER ROLE %I PASSWORD %L', p_name, p_verifier);
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.user_drop(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    -- the store locked first: the rights and counts below are then as
    -- committed by whoever held it
    PERFORM lock_store();
    PERFORM require_administrator();
    IF NOT program_login(p_name) THEN
        PERFORM refuse(format(@refusal:not_a_user@, coalesce(p_name, '')));
    END IF;
    IF pg_has_role(p_name, '@admin@', 'MEMBER') AND administrators_besides(p_name) = 0 THEN
        PERFORM refuse(format(@refusal:last_administrator_delete@, p_name));
    END IF;
    DELETE FROM yh WHERE username = p_name;
    EXECUTE format('DROP ROLE %I', p_name);
END
$$;
--;;
-- Whether a schema name may become a ledger, by the program's own rule: no
-- system or program schema, at most 63 bytes, and only a-z, 0-9, "_" and
-- Chinese characters of the Basic Multilingual Plane (the Han script there:
-- the unified ideographs and extension A, the compatibility ideographs, the
-- radicals, 々 〇 〡-〩 〸-〻).
CREATE OR REPLACE FUNCTION velmora_users.check_ledger_name(p_name text) RETURNS void
LANGUAGE plpgsql SET search_path = velmora_users, pg_temp AS $$
BEGIN
    IF p_name IS NULL OR p_name = '' OR octet_length(p_name) > 63 OR p_name LIKE 'pg\_%'
       OR p_name IN ('velmora_users', 'public', 'information_schema')
       OR p_name !~ ('^[a-z0-9_\u2e80-\u2e99\u2e9b-\u2ef3\u2f00-\u2fd5\u3005\u3007'
                     '\u3021-\u3029\u3038-\u303b\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufa6d'
                     '\ufa70-\ufad9]+$') THEN
        PERFORM refuse(format(@refusal:ledger_name_unusable@, coalesce(p_name, '')));
    END IF;
END
$$;
--;;
-- A ledger schema with its tables and routines, owned by the owner role.
-- p_filler NULL: finished, every clerk may use it. Otherwise it is being
-- filled by that administrator (an upload, a carry-over), who alone may
-- use it and write its tables until ledger_seal: the group roles have no
-- right on it (not even to see it or call its routines), and it is not
-- listed till then.
CREATE OR REPLACE FUNCTION velmora_users.make_ledger(p_name text, p_filler text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
DECLARE
    v_q text := quote_ident(p_name);
    v_body text;
BEGIN
    PERFORM check_ledger_name(p_name);
    IF EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = p_name) THEN
        PERFORM refuse(format(@refusal:ledger_exists@, p_name));
    END IF;
    EXECUTE 'CREATE SCHEMA ' || v_q;
    PERFORM set_config('search_path', v_q || ', pg_temp', true);
    FOR v_body IN SELECT body FROM velmora_users.ledger_sql ORDER BY ord LOOP
        EXECUTE replace(v_body, '@schema@', v_q);
    END LOOP;
    PERFORM set_config('search_path', 'velmora_users, pg_temp', true);
    IF p_filler IS NULL THEN
        EXECUTE format('SELECT %s.open_to_clerks()', v_q);
        EXECUTE format('COMMENT ON SCHEMA %s IS %L', v_q, 'velmora-ledger:1');
    ELSE
        EXECUTE format('COMMENT ON SCHEMA %s IS %L', v_q, 'velmora-ledger-unsealed:' || p_filler);
        EXECUTE format('GRANT USAGE ON SCHEMA %s TO %I', v_q, p_filler);
        EXECUTE format('GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA %s TO %I', v_q,
                       p_filler);
        EXECUTE format('GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA %s TO %I', v_q,
                       p_filler);
        -- the rows' history the copy brings in place of what its inserts recorded
        EXECUTE format('GRANT DELETE ON %s.changes, %s.history_start TO %I', v_q, v_q, p_filler);
    END IF;
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.ledger_create(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    PERFORM require_administrator();
    PERFORM make_ledger(p_name, NULL);
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.ledger_begin(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    PERFORM require_administrator();
    PERFORM make_ledger(p_name, session_user::text);
END
$$;
--;;
CREATE OR REPLACE FUNCTION velmora_users.unsealed_by_me(p_name text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = p_name
                      AND obj_description(oid, 'pg_namespace')
                          = 'velmora-ledger-unsealed:' || session_user::text)
$$;
--;;
-- The ledger p_name, filled by this administrator, finished: his rights on
-- its tables go, every clerk's come, and it is listed.
CREATE OR REPLACE FUNCTION velmora_users.ledger_seal(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
DECLARE
    v_q text := quote_ident(p_name);
BEGIN
    PERFORM require_administrator();
    IF NOT unsealed_by_me(p_name) THEN
        PERFORM refuse(format(@refusal:ledger_not_being_made@, p_name));
    END IF;
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %s FROM %I', v_q, session_user);
    EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %s FROM %I', v_q, session_user);
    EXECUTE format('REVOKE ALL ON SCHEMA %s FROM %I', v_q, session_user);
    EXECUTE format('SELECT %s.open_to_clerks()', v_q);
    EXECUTE format('COMMENT ON SCHEMA %s IS %L', v_q, 'velmora-ledger:1');
END
$$;
--;;
-- A ledger this administrator began and did not finish, dropped.
CREATE OR REPLACE FUNCTION velmora_users.ledger_discard(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = velmora_users, pg_temp AS $$
BEGIN
    PERFORM require_administrator();
    IF NOT unsealed_by_me(p_name) THEN
        PERFORM refuse(format(@refusal:ledger_not_being_made_delete@, p_name));
    END IF;
    EXECUTE format('DROP SCHEMA %I CASCADE', p_name);
END
$$;
--;;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA velmora_users FROM PUBLIC;
--;;
GRANT EXECUTE ON FUNCTION velmora_users.is_administrator() TO "@admin@", "@user@";
--;;
GRANT EXECUTE ON FUNCTION velmora_users.user_create(text, text, text),
    velmora_users.user_set_role(text, text), velmora_users.user_set_password(text, text),
    velmora_users.user_drop(text), velmora_users.ledger_create(text),
    velmora_users.ledger_begin(text), velmora_users.ledger_seal(text),
    velmora_users.ledger_discard(text)
    TO "@admin@";
