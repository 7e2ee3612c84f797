-- The detailed history of a ledger's rows: the triggers that write table
-- changes in the writing transaction, each row tied to the log record the
-- routine appends after it (its id, time and user).
-- (The placeholders and the separator: see checks.sql.)

CREATE FUNCTION @schema@.changes_data() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO changes (kind, indicator_id, new_values, new5, new6, new7)
        VALUES ('entered', NEW.id, to_jsonb(NEW)::text, NEW."5", NEW."6", NEW."7");
        IF NEW."8" >= 1 THEN
            INSERT INTO changes (kind, indicator_id, other_id)
            VALUES ('sub-record', NEW."8"::bigint, NEW.id);
        END IF;
        RETURN NEW;
    ELSIF TG_OP = 'UPDATE' THEN
        IF OLD IS DISTINCT FROM NEW THEN
            INSERT INTO changes (kind, indicator_id, old_values, new_values, old5, old6, old7,
                                 new5, new6, new7)
            VALUES ('changed', NEW.id, to_jsonb(OLD)::text, to_jsonb(NEW)::text, OLD."5",
                    OLD."6", OLD."7", NEW."5", NEW."6", NEW."7");
        END IF;
        RETURN NEW;
    END IF;
    INSERT INTO changes (kind, indicator_id, other_id, old_values, old5, old6, old7)
    VALUES ('deleted', OLD.id, OLD."8"::bigint, to_jsonb(OLD)::text, OLD."5", OLD."6", OLD."7");
    RETURN OLD;
END
$$;
--;;
CREATE FUNCTION @schema@.allocation_values(r data1) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = @schema@, pg_temp AS $$
    SELECT jsonb_build_object('number', r.a, 'unit', r.b, 'subject', r.c, 'content', r.d,
                              'remark', r.i)::text
$$;
--;;
CREATE FUNCTION @schema@.changes_data1() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO changes (kind, indicator_id, allocation_id, new_values, new_amount)
        VALUES ('allocated', NEW."2"::bigint, NEW.id, allocation_values(NEW), NEW."1");
        RETURN NEW;
    ELSIF TG_OP = 'UPDATE' THEN
        IF OLD IS DISTINCT FROM NEW THEN
            INSERT INTO changes (kind, indicator_id, allocation_id, old_values, new_values,
                                 old_amount, new_amount)
            VALUES ('allocation modified', NEW."2"::bigint, NEW.id, allocation_values(OLD),
                    allocation_values(NEW), OLD."1", NEW."1");
        END IF;
        RETURN NEW;
    END IF;
    INSERT INTO changes (kind, indicator_id, allocation_id, old_values, old_amount)
    VALUES ('allocation deleted', OLD."2"::bigint, OLD.id, allocation_values(OLD), OLD."1");
    RETURN OLD;
END
$$;
--;;
CREATE FUNCTION @schema@.changes_transfer() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    INSERT INTO changes (kind, indicator_id, allocation_id, other_id, new_values, new_amount)
    VALUES ('transfer out', NEW.source_id, NEW.id, NEW.target_id,
            jsonb_build_object('number', NEW.number, 'reason', NEW.reason, 'unit',
                               NEW.target_unit, 'project', NEW.target_project, 'reverses',
                               NEW.reverses)::text, NEW.amount),
           ('transfer in', NEW.target_id, NEW.id, NEW.source_id,
            jsonb_build_object('number', NEW.number, 'reason', NEW.reason, 'unit',
                               NEW.source_unit, 'project', NEW.source_project, 'reverses',
                               NEW.reverses)::text, NEW.amount);
    RETURN NEW;
END
$$;
--;;
CREATE FUNCTION @schema@.changes_batch() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    INSERT INTO changes (kind, indicator_id, allocation_id, other_id, new_values, new_amount)
    SELECT 'batch', d."2"::bigint, NEW.allocation_id, NEW.batch_id,
           jsonb_build_object('number', b.number, 'rows', b.row_count, 'total', b.total)::text,
           d."1"
    FROM data1 d, batches b WHERE d.id = NEW.allocation_id AND b.id = NEW.batch_id;
    RETURN NEW;
END
$$;
--;;
-- an import's rows are recorded after its log record, which names them
CREATE FUNCTION @schema@.changes_import() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    INSERT INTO changes (log_id, at, username, kind, indicator_id, other_id)
    SELECT i.log_id, r.day1, r.username, 'imported', NEW.indicator_id, NEW.import_id
    FROM imports i LEFT JOIN rz r ON r.id = i.log_id WHERE i.id = NEW.import_id;
    RETURN NEW;
END
$$;
--;;
-- Each row knows the transaction that wrote it, so the log record's stamp
-- below touches that transaction's rows alone, by an index no stamp changes
-- (the stamp's updates stay on their page); a partial index on the rows
-- still waiting would keep an entry for every row ever stamped until the
-- next vacuum, and every commit would walk them all.
ALTER TABLE @schema@.changes ADD COLUMN IF NOT EXISTS xact xid8 DEFAULT pg_current_xact_id();
--;;
CREATE INDEX IF NOT EXISTS changes_xact ON @schema@.changes (xact);
--;;
DROP INDEX IF EXISTS @schema@.changes_waiting;
--;;
CREATE FUNCTION @schema@.changes_logged() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = @schema@, pg_temp AS $$
BEGIN
    UPDATE changes SET log_id = NEW.id, at = NEW.day1, username = NEW.username
    WHERE xact = pg_current_xact_id() AND log_id IS NULL;
    RETURN NEW;
END
$$;
--;;
CREATE TRIGGER changes_data AFTER INSERT OR UPDATE OR DELETE ON @schema@.data
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_data();
--;;
CREATE TRIGGER changes_data1 AFTER INSERT OR UPDATE OR DELETE ON @schema@.data1
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_data1();
--;;
CREATE TRIGGER changes_transfer AFTER INSERT ON @schema@.transfers
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_transfer();
--;;
CREATE TRIGGER changes_batch AFTER INSERT ON @schema@.batch_rows
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_batch();
--;;
CREATE TRIGGER changes_import AFTER INSERT ON @schema@.import_rows
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_import();
--;;
CREATE TRIGGER changes_logged AFTER INSERT ON @schema@.rz
FOR EACH ROW EXECUTE FUNCTION @schema@.changes_logged();
