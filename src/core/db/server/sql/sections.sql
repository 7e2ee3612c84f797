-- The office's sections: their users and units, written by administrators
-- through these routines alone, and the row-level policies that keep every
-- other login to the indicators of its sections' units when it reads the
-- ledger's tables itself. The routines run as the owner role, which the
-- policies do not bind; each write routine checks the scope itself
-- (check_scope in checks.sql).
-- (The placeholders and the separator: see checks.sql.)

-- A list of names as the routines take it: a JSON array of texts.
CREATE FUNCTION @schema@.section_names(p_list jsonb) RETURNS text[]
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF p_list IS NULL OR jsonb_typeof(p_list) <> 'array'
       OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_list) e WHERE jsonb_typeof(e) <> 'string') THEN
        PERFORM refuse(@refusal:indicator_invalid@);
    END IF;
    RETURN ARRAY(SELECT DISTINCT e FROM jsonb_array_elements_text(p_list) e WHERE e <> ''
                  ORDER BY 1);
END
$$;
--;;
-- Section p_name with the users p_users and the units p_units (each a JSON
-- array of texts), replacing what a section of that name had.
CREATE FUNCTION @schema@.section_save(p_name text, p_users jsonb, p_units jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
DECLARE
    v_users text[];
    v_units text[];
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
    IF coalesce(btrim(p_name), '') = '' THEN
        PERFORM refuse(@refusal:section_name_empty@);
    END IF;
    v_users := section_names(p_users);
    v_units := section_names(p_units);
    DELETE FROM section_users WHERE section = p_name;
    DELETE FROM section_units WHERE section = p_name;
    INSERT INTO sections (name) VALUES (p_name) ON CONFLICT (name) DO NOTHING;
    INSERT INTO section_users (section, user_name) SELECT p_name, u FROM unnest(v_users) u;
    INSERT INTO section_units (section, unit) SELECT p_name, u FROM unnest(v_units) u;
    PERFORM log_append('科室设置：' || p_name || '|用户：' || array_to_string(v_users, '、')
                       || '|单位：' || array_to_string(v_units, '、'));
END
$$;
--;;
CREATE FUNCTION @schema@.section_delete(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF NOT is_administrator() THEN
        PERFORM refuse(@refusal:administrators_only@);
    END IF;
    DELETE FROM section_users WHERE section = p_name;
    DELETE FROM section_units WHERE section = p_name;
    DELETE FROM sections WHERE name = p_name;
    IF FOUND THEN
        PERFORM log_append('科室删除：' || p_name);
    END IF;
END
$$;
--;;
-- The policies, made again with every routine: a login sees the rows of
-- its sections' units, or every row when it is an administrator or in no
-- section. An allocation goes by its indicator's unit (the unit it was made
-- to when it has none), a transfer by either side, a batch by its
-- allocations.
CREATE FUNCTION @schema@.scope_policies() RETURNS void
LANGUAGE plpgsql SET search_path = @schema@, pg_temp AS $$
BEGIN
    ALTER TABLE data ENABLE ROW LEVEL SECURITY;
    ALTER TABLE data1 ENABLE ROW LEVEL SECURITY;
    ALTER TABLE transfers ENABLE ROW LEVEL SECURITY;
    ALTER TABLE batches ENABLE ROW LEVEL SECURITY;
    ALTER TABLE batch_rows ENABLE ROW LEVEL SECURITY;
    DROP POLICY IF EXISTS in_sections ON data;
    DROP POLICY IF EXISTS in_sections ON data1;
    DROP POLICY IF EXISTS in_sections ON transfers;
    DROP POLICY IF EXISTS in_sections ON batches;
    DROP POLICY IF EXISTS in_sections ON batch_rows;
    CREATE POLICY in_sections ON data FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        OR a IN (SELECT u.unit FROM @schema@.section_users s JOIN @schema@.section_units u
                   ON u.section = s.section WHERE s.user_name = session_user::text));
    CREATE POLICY in_sections ON data1 FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        -- the indicators the login sees, under their own policy
        OR "2" IN (SELECT id FROM @schema@.data)
        OR (coalesce("2", 0) < 1
            AND b IN (SELECT u.unit FROM @schema@.section_users s JOIN @schema@.section_units u
                        ON u.section = s.section WHERE s.user_name = session_user::text)));
    CREATE POLICY in_sections ON transfers FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        OR source_unit IN (SELECT u.unit FROM @schema@.section_users s
                             JOIN @schema@.section_units u ON u.section = s.section
                            WHERE s.user_name = session_user::text)
        OR target_unit IN (SELECT u.unit FROM @schema@.section_users s
                             JOIN @schema@.section_units u ON u.section = s.section
                            WHERE s.user_name = session_user::text));
    CREATE POLICY in_sections ON batch_rows FOR SELECT USING (
        allocation_id IN (SELECT id FROM @schema@.data1));
    CREATE POLICY in_sections ON batches FOR SELECT USING (
        id IN (SELECT batch_id FROM @schema@.batch_rows));
    -- an imported row, and an indicator's history, go with the indicator;
    -- the recycle bin's rows by the unit of the row they keep
    ALTER TABLE import_rows ENABLE ROW LEVEL SECURITY;
    DROP POLICY IF EXISTS in_sections ON import_rows;
    CREATE POLICY in_sections ON import_rows FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        OR indicator_id IN (SELECT id FROM @schema@.data));
    ALTER TABLE changes ENABLE ROW LEVEL SECURITY;
    ALTER TABLE recycle ENABLE ROW LEVEL SECURITY;
    DROP POLICY IF EXISTS in_sections ON changes;
    DROP POLICY IF EXISTS in_sections ON recycle;
    CREATE POLICY in_sections ON changes FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        OR indicator_id IN (SELECT id FROM @schema@.data));
    CREATE POLICY in_sections ON recycle FOR SELECT USING (
        (SELECT pg_has_role(session_user, '@admin@', 'MEMBER') OR NOT EXISTS (
            SELECT 1 FROM @schema@.section_users WHERE user_name = session_user::text))
        OR (kind = 'allocation' AND (row_data::jsonb ->> '2')::numeric IN (
                SELECT id FROM @schema@.data))
        OR (CASE WHEN kind = 'allocation' THEN row_data::jsonb ->> 'b'
                 ELSE row_data::jsonb ->> 'a' END)
           IN (SELECT u.unit FROM @schema@.section_users s JOIN @schema@.section_units u
                 ON u.section = s.section WHERE s.user_name = session_user::text)
           AND (kind <> 'allocation' OR coalesce((row_data::jsonb ->> '2')::numeric, 0) < 1));
END
$$;
