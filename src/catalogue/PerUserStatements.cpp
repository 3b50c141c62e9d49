/*
 * Holds the SQL that makes a PostgreSQL catalogue per-user, as one ordered list that setUp runs in
 * one transaction on the owner's connection. It pins search_path first, then makes the tables for
 * account roles and move-over requests, the group roles and their grants, the functions clients
 * call, and the triggers on lbname. It ends by handing functions to the maker role and replacing
 * the row-level policies. The order matters: the functions capture the pinned search_path, the DO
 * blocks call quillory_role, and a policy can name only functions that already exist. IF NOT
 * EXISTS, CREATE OR REPLACE and DROP before CREATE let the list run again.
 */
#include "PerUserStatements.h"

namespace catalogue::peruser {

using namespace Qt::StringLiterals;

// The list is built once into a function-local static and returned by reference, so every call
// hands back the same list. The move-over path it installs spans three roles. The registrar's
// quillory_ask_move_over records a request and notifies the quillory_move_over channel.
// quillory-store-sync, as the sync role, answers with quillory_settle_move_over, which makes the
// login role if it is missing, upserts quillory_people and clears the old password. The client
// polls quillory_move_over_outcome. Requests not ending in 'moved', 'too many' rows included,
// count toward the limit, so after five in fifteen minutes each further ask gets 'too many' until
// the oldest ages out.
const QStringList& setUpStatements()
{
    // Rights are split among four group roles. The maker, the only one made with CREATEROLE, holds
    // people WITH ADMIN OPTION, so it may create logins IN ROLE people. It is also granted to the
    // current user, so the owner may hand functions to it. The functions that create roles are
    // then owned by the maker and, being SECURITY DEFINER, run with its rights rather than the
    // owner's. CREATE on the schema is lent to the maker only around that handover.
    // quillory_register answers 'taken' for an existing name row or role, and also when a
    // concurrent registration trips unique_violation or duplicate_object.
    static const QStringList statements{
        u"SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)"_s,
        // What is already there is no news for the owner.
        u"SET LOCAL client_min_messages = warning"_s,
        // Each account's login role, its Unix user on the store, and what the FTP server checks
        // its secret against (hex SHA-256 of the secret, which is a salted Argon2id hash itself).
        u"CREATE SEQUENCE IF NOT EXISTS quillory_uid_seq START 200000"_s,
        u"CREATE TABLE IF NOT EXISTS quillory_people (role name PRIMARY KEY, us bpchar NOT NULL UNIQUE,"
        " uid integer NOT NULL UNIQUE DEFAULT nextval('quillory_uid_seq'), store_key text NOT NULL)"_s,
        u"REVOKE ALL ON quillory_people FROM PUBLIC"_s,
        // Moving an account of a shared catalogue over: the sign-in asks with the typed password
        // sealed to the checker's key (quillory-store-sync, which alone can open it and verify the
        // old hash), and reads the outcome by the request's random id.
        u"CREATE TABLE IF NOT EXISTS quillory_checker (one boolean PRIMARY KEY DEFAULT true CHECK (one),"
        " public_key text NOT NULL)"_s,
        u"CREATE TABLE IF NOT EXISTS quillory_move_overs (id uuid PRIMARY KEY DEFAULT gen_random_uuid(),"
        " us bpchar NOT NULL, sealed text, verifier text, store_key text,"
        " asked timestamptz NOT NULL DEFAULT now(), outcome text)"_s,
        u"CREATE INDEX IF NOT EXISTS quillory_move_overs_us ON quillory_move_overs (us, asked)"_s,
        u"REVOKE ALL ON quillory_checker, quillory_move_overs FROM PUBLIC"_s,
        // The one rule that names the catalogue's roles (catalogue::peruser::Roles says it again for
        // the client): a computation anyone may make.
        uR"(CREATE OR REPLACE FUNCTION quillory_role(suffix text) RETURNS text
LANGUAGE sql STABLE SET search_path FROM CURRENT
AS $$ SELECT 'q' || left(md5(current_database()), 8) || '_' || suffix $$)"_s,
        uR"(DO $$
DECLARE
  people text := quillory_role('people');
  maker text := quillory_role('maker');
  store text := quillory_role('store');
  sync text := quillory_role('sync');
  made text;
BEGIN
  FOREACH made IN ARRAY ARRAY[store, sync, people, maker] LOOP
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = made) THEN
      -- Only the maker adds accounts' roles.
      EXECUTE format('CREATE ROLE %I NOLOGIN', made) || CASE WHEN made = maker THEN ' CREATEROLE' ELSE '' END;
    END IF;
  END LOOP;
  EXECUTE format('GRANT %I TO %I WITH ADMIN OPTION', people, maker);
  EXECUTE format('GRANT %I TO CURRENT_USER', maker);
  -- No one but the owner makes objects beside the tables: an account's function there could stand
  -- in for one that the functions below call (PostgreSQL 15 and later refuse it already).
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I, %I', current_schema(), people, maker);
  EXECUTE format('GRANT SELECT, UPDATE (jb) ON name TO %I', people);
  EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON fwjj, lbname TO %I', people);
  EXECUTE format('GRANT USAGE ON SEQUENCE %s, %s TO %I',
    pg_get_serial_sequence('fwjj', 'iad'), pg_get_serial_sequence('lbname', 'id'), people);
  EXECUTE format('GRANT SELECT, INSERT ON name, quillory_people TO %I', maker);
  EXECUTE format('GRANT UPDATE (store_key) ON quillory_people TO %I', maker);
  EXECUTE format('GRANT USAGE ON SEQUENCE %s, quillory_uid_seq TO %I', pg_get_serial_sequence('name', 'id'), maker);
  -- The FTP server's role: an account's login, key and Unix user, nothing else.
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), store);
  EXECUTE format('GRANT SELECT (role, store_key, uid) ON quillory_people TO %I', store);
  -- quillory-store-sync's role: who files what under which name, and each account's Unix user.
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), sync);
  EXECUTE format('GRANT SELECT (us, name, lx) ON lbname TO %I', sync);
  EXECUTE format('GRANT SELECT (us, uid) ON quillory_people TO %I', sync);
  -- As the checker of move-overs: its public key, the requests, and the old hashes they are
  -- checked against.
  EXECUTE format('GRANT SELECT, INSERT, UPDATE ON quillory_checker TO %I', sync);
  EXECUTE format('GRANT SELECT (id, us, sealed, outcome) ON quillory_move_overs TO %I', sync);
  EXECUTE format('GRANT SELECT (us, password) ON name TO %I', sync);
  EXECUTE format('GRANT SELECT, INSERT, UPDATE ON quillory_move_overs TO %I', maker);
  EXECUTE format('GRANT UPDATE (password) ON name TO %I', maker);
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_account() RETURNS bpchar
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT us FROM quillory_people WHERE role = session_user $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_owns(stored text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT EXISTS (SELECT FROM lbname WHERE name = rtrim(stored) AND us = quillory_account()
                     AND lx IS DISTINCT FROM '分享') $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_name_free(stored text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT NOT EXISTS (SELECT FROM lbname WHERE name = rtrim(stored) AND us IS DISTINCT FROM quillory_account()
                         AND lx IS DISTINCT FROM '分享') $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_is_account(who bpchar) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT EXISTS (SELECT FROM quillory_people WHERE us = who) $$)"_s,
        // A statement that holds a verifier: when it fails, the error says why without it (the
        // server's log keeps an error's statement as its context).
        uR"(CREATE OR REPLACE FUNCTION quillory_run_hiding_text(statement text) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT
AS $$
BEGIN
  EXECUTE statement;
EXCEPTION WHEN OTHERS THEN
  RAISE EXCEPTION USING ERRCODE = SQLSTATE, MESSAGE = SQLERRM;
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_register(account text, verifier text, store_key text) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
  who text := rtrim(account);
  login text := quillory_role(md5(who));
BEGIN
  IF who = '' OR verifier NOT LIKE 'SCRAM-SHA-256$%' OR store_key !~ '^[0-9a-f]{64}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'an account needs a name and the verifiers of its secret';
  END IF;
  IF EXISTS (SELECT FROM name WHERE us = who) OR EXISTS (SELECT FROM pg_roles WHERE rolname = login) THEN
    RETURN 'taken';
  END IF;
  PERFORM quillory_run_hiding_text(format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', login, verifier, quillory_role('people')));
  INSERT INTO quillory_people (role, us, store_key) VALUES (login, who, store_key);
  INSERT INTO name (us, password, jb) VALUES (who, NULL, 1);
  RETURN 'created';
EXCEPTION WHEN unique_violation OR duplicate_object THEN
  RETURN 'taken';
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_checker_key() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT public_key FROM quillory_checker $$)"_s,
        // Nothing when no account of that name waits to be moved over; repeated wrong tries (five
        // in fifteen minutes) are refused before the checker sees them.
        uR"(CREATE OR REPLACE FUNCTION quillory_ask_move_over(account text, sealed text, verifier text,
  store_key text) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
  who text := rtrim(account);
  asked uuid;
BEGIN
  IF verifier NOT LIKE 'SCRAM-SHA-256$%' OR store_key !~ '^[0-9a-f]{64}$' OR coalesce(sealed, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'a move-over needs the sealed password and the verifiers';
  END IF;
  IF NOT EXISTS (SELECT FROM name WHERE us = who AND password IS NOT NULL) THEN
    RETURN NULL;
  END IF;
  IF (SELECT count(*) FROM quillory_move_overs m WHERE m.us = who AND m.asked > now() - interval '15 minutes'
      AND (m.outcome IS NULL OR m.outcome <> 'moved')) >= 5 THEN
    INSERT INTO quillory_move_overs (us, outcome) VALUES (who, 'too many') RETURNING id INTO asked;
    RETURN asked;
  END IF;
  INSERT INTO quillory_move_overs (us, sealed, verifier, store_key) VALUES (who, sealed, verifier, store_key)
    RETURNING id INTO asked;
  PERFORM pg_notify('quillory_move_over', asked::text);
  RETURN asked;
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_move_over_outcome(request uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
AS $$ SELECT coalesce(outcome, 'waiting') FROM quillory_move_overs WHERE id = request $$)"_s,
        // The checker's verdict: the account gets its login role and keys, and its row loses the old
        // hash; what the request held goes either way.
        uR"(CREATE OR REPLACE FUNCTION quillory_settle_move_over(request uuid, right_password boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
  asked quillory_move_overs%ROWTYPE;
  login text;
  verdict text := 'refused';
BEGIN
  SELECT * INTO asked FROM quillory_move_overs WHERE id = request AND outcome IS NULL FOR UPDATE;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  IF right_password AND EXISTS (SELECT FROM name WHERE us = asked.us AND password IS NOT NULL) THEN
    login := quillory_role(md5(rtrim(asked.us)));
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = login) THEN
      PERFORM quillory_run_hiding_text(format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', login,
        asked.verifier, quillory_role('people')));
    END IF;
    INSERT INTO quillory_people (role, us, store_key) VALUES (login, rtrim(asked.us), asked.store_key)
      ON CONFLICT (role) DO UPDATE SET store_key = EXCLUDED.store_key;
    UPDATE name SET password = NULL WHERE us = asked.us;
    verdict := 'moved';
  END IF;
  UPDATE quillory_move_overs SET outcome = verdict, sealed = NULL, verifier = NULL, store_key = NULL
    WHERE id = request;
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_change_secret(verifier text, new_store_key text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
BEGIN
  IF verifier NOT LIKE 'SCRAM-SHA-256$%' OR new_store_key !~ '^[0-9a-f]{64}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'a secret is given by its verifiers';
  END IF;
  IF NOT EXISTS (SELECT FROM quillory_people WHERE role = session_user) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'only an account changes its own secret';
  END IF;
  -- Both servers at once: the catalogue's role and the store's key change in one transaction.
  UPDATE quillory_people SET store_key = new_store_key WHERE role = session_user;
  PERFORM quillory_run_hiding_text(format('ALTER ROLE %I PASSWORD %L', session_user, verifier));
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_set_registrar(registrar text, verifier text) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT
AS $$
DECLARE
  people text := quillory_role('people');
BEGIN
  IF verifier NOT LIKE 'SCRAM-SHA-256$%' OR registrar = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'the registrar needs a name and a SCRAM verifier';
  END IF;
  IF EXISTS (SELECT FROM pg_roles WHERE rolname = registrar) THEN
    IF registrar = current_user OR pg_has_role(registrar, people, 'MEMBER') OR EXISTS
        (SELECT FROM pg_roles WHERE rolname = registrar AND (rolsuper OR rolcreaterole OR rolbypassrls)) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('the role %s has other rights: name a role of its own as the registrar', registrar);
    END IF;
    PERFORM quillory_run_hiding_text(format('ALTER ROLE %I LOGIN PASSWORD %L', registrar, verifier));
  ELSE
    PERFORM quillory_run_hiding_text(format('CREATE ROLE %I LOGIN PASSWORD %L', registrar, verifier));
  END IF;
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), registrar);
  EXECUTE format('GRANT EXECUTE ON FUNCTION quillory_register(text, text, text), quillory_checker_key(),
    quillory_ask_move_over(text, text, text, text), quillory_move_over_outcome(uuid) TO %I', registrar);
END $$)"_s,
        uR"(CREATE OR REPLACE FUNCTION quillory_row_rules() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT
AS $$
BEGIN
  IF quillory_account() IS NULL THEN
    RETURN NEW;
  END IF;
  IF NEW.name IS DISTINCT FROM OLD.name THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'a file keeps its stored name';
  END IF;
  IF OLD.lx = '分享' AND NEW.lx IS DISTINCT FROM OLD.lx THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'a received copy stays a received copy';
  END IF;
  RETURN NEW;
END $$)"_s,
        // Tells quillory-store-sync which stored names to set again, once the change is committed.
        uR"(CREATE OR REPLACE FUNCTION quillory_store_notify() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT
AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    PERFORM pg_notify('quillory_store', OLD.name);
  END IF;
  IF TG_OP <> 'DELETE' AND (TG_OP = 'INSERT' OR NEW.name IS DISTINCT FROM OLD.name) THEN
    PERFORM pg_notify('quillory_store', NEW.name);
  END IF;
  RETURN NULL;
END $$)"_s,
        u"DROP TRIGGER IF EXISTS lbname_store_notify ON lbname"_s,
        u"CREATE TRIGGER lbname_store_notify AFTER INSERT OR UPDATE OR DELETE ON lbname"
        " FOR EACH ROW EXECUTE FUNCTION quillory_store_notify()"_s,
        u"DROP TRIGGER IF EXISTS lbname_row_rules ON lbname"_s,
        u"CREATE TRIGGER lbname_row_rules BEFORE UPDATE ON lbname FOR EACH ROW EXECUTE FUNCTION quillory_row_rules()"_s,
        uR"(DO $$
DECLARE
  people text := quillory_role('people');
  maker text := quillory_role('maker');
  sync text := quillory_role('sync');
  me text := '(SELECT quillory_account())';
BEGIN
  -- Owning a function needs CREATE on its schema at the moment it is handed over, not after.
  EXECUTE format('GRANT CREATE ON SCHEMA %I TO %I', current_schema(), maker);
  EXECUTE format('ALTER FUNCTION quillory_register(text, text, text) OWNER TO %I', maker);
  EXECUTE format('ALTER FUNCTION quillory_change_secret(text, text) OWNER TO %I', maker);
  EXECUTE format('ALTER FUNCTION quillory_ask_move_over(text, text, text, text) OWNER TO %I', maker);
  EXECUTE format('ALTER FUNCTION quillory_move_over_outcome(uuid) OWNER TO %I', maker);
  EXECUTE format('ALTER FUNCTION quillory_settle_move_over(uuid, boolean) OWNER TO %I', maker);
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM %I', current_schema(), maker);
  REVOKE ALL ON FUNCTION quillory_account(), quillory_owns(text), quillory_name_free(text),
    quillory_is_account(bpchar), quillory_register(text, text, text), quillory_change_secret(text, text),
    quillory_set_registrar(text, text), quillory_run_hiding_text(text), quillory_checker_key(),
    quillory_ask_move_over(text, text, text, text), quillory_move_over_outcome(uuid),
    quillory_settle_move_over(uuid, boolean) FROM PUBLIC;
  EXECUTE format('GRANT EXECUTE ON FUNCTION quillory_settle_move_over(uuid, boolean) TO %I', sync);
  EXECUTE format('GRANT EXECUTE ON FUNCTION quillory_run_hiding_text(text) TO %I', maker);
  EXECUTE format('GRANT EXECUTE ON FUNCTION quillory_account(), quillory_owns(text), quillory_name_free(text),
    quillory_is_account(bpchar), quillory_change_secret(text, text) TO %I', people);

  ALTER TABLE name ENABLE ROW LEVEL SECURITY;
  ALTER TABLE fwjj ENABLE ROW LEVEL SECURITY;
  ALTER TABLE lbname ENABLE ROW LEVEL SECURITY;
  DROP POLICY IF EXISTS quillory_read ON name;
  DROP POLICY IF EXISTS quillory_level ON name;
  DROP POLICY IF EXISTS quillory_maker ON name;
  DROP POLICY IF EXISTS quillory_own ON fwjj;
  DROP POLICY IF EXISTS quillory_read ON lbname;
  DROP POLICY IF EXISTS quillory_add ON lbname;
  DROP POLICY IF EXISTS quillory_change ON lbname;
  DROP POLICY IF EXISTS quillory_remove ON lbname;
  DROP POLICY IF EXISTS quillory_sync ON lbname;
  -- Accounts moved to their own role keep no verifier in their row; the others stay hidden.
  EXECUTE format('CREATE POLICY quillory_read ON name FOR SELECT TO %I USING (password IS NULL)', people);
  EXECUTE format('CREATE POLICY quillory_level ON name FOR UPDATE TO %I USING (us = %s) WITH CHECK (us = %s)',
    people, me, me);
  EXECUTE format('CREATE POLICY quillory_maker ON name TO %I USING (true) WITH CHECK (true)', maker);
  EXECUTE format('CREATE POLICY quillory_own ON fwjj TO %I USING (us = %s) WITH CHECK (us = %s)', people, me, me);
  -- Own files, public files, and the copies of one's own files given to others.
  EXECUTE format('CREATE POLICY quillory_read ON lbname FOR SELECT TO %I USING (us = %s OR lx = %L'
    ' OR (lx = %L AND quillory_owns(name)))', people, me, '共享', '分享');
  -- A file of one's own under a name no one else's file has, or a copy of one's own file given to
  -- another account.
  EXECUTE format('CREATE POLICY quillory_add ON lbname FOR INSERT TO %I WITH CHECK (CASE WHEN us = %s'
    ' THEN lx IS DISTINCT FROM %L AND quillory_name_free(name)'
    ' ELSE lx = %L AND quillory_owns(name) AND quillory_is_account(us) END)', people, me, '分享', '分享');
  EXECUTE format('CREATE POLICY quillory_change ON lbname FOR UPDATE TO %I USING (us = %s) WITH CHECK (us = %s)',
    people, me, me);
  EXECUTE format('CREATE POLICY quillory_remove ON lbname FOR DELETE TO %I USING (us = %s)', people, me);
  EXECUTE format('CREATE POLICY quillory_sync ON lbname FOR SELECT TO %I USING (true)', sync);
  DROP POLICY IF EXISTS quillory_checker ON name;
  EXECUTE format('CREATE POLICY quillory_checker ON name FOR SELECT TO %I USING (true)', sync);
END $$)"_s,
    };
    // quillory_account() is NULL for any session user without a quillory_people row, such as the
    // owner or the sync role, and quillory_row_rules then lets the update pass. An account may
    // neither change a row's name nor change lx on a row whose lx is '分享'. quillory_store_notify
    // runs AFTER each row change: it sends the old name on update or delete and the new one on
    // insert or rename, so renaming a to b notifies both, and NOTIFY is delivered at commit. The
    // policies are dropped and made again on every run, so they always match this list.
    return statements;
}

} // namespace catalogue::peruser
