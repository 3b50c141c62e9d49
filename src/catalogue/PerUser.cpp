#include "PerUser.h"

#include "BoundCall.h"
#include "ScramVerifier.h"
#include "Statements.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace catalogue::peruser {

using namespace Qt::StringLiterals;

namespace {

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every object of a per-user catalogue, made or brought up to date in one transaction. The role
// names come from the database's name on the server itself (Roles above says how), so no name is
// ever written into these texts. Functions keep the schema they were made in as their search
// path; those that read past row-level security belong to the tables' owner and only read, those
// that make and change login roles belong to the maker role, which has CREATEROLE and the two
// inserts it needs. No function may be called by PUBLIC.
const QStringList& setUpStatements()
{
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
        uR"(DO $$
DECLARE
  prefix text := 'q' || left(md5(current_database()), 8);
  people text := prefix || '_people';
  maker text := prefix || '_maker';
  store text := prefix || '_store';
  sync text := prefix || '_sync';
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = store) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN', store);
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = sync) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN', sync);
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = people) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN', people);
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = maker) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN CREATEROLE', maker);
  END IF;
  EXECUTE format('GRANT %I TO %I WITH ADMIN OPTION', people, maker);
  EXECUTE format('GRANT %I TO CURRENT_USER', maker);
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
  prefix text := 'q' || left(md5(current_database()), 8);
  login text := prefix || '_' || md5(who);
BEGIN
  IF who = '' OR verifier NOT LIKE 'SCRAM-SHA-256$%' OR store_key !~ '^[0-9a-f]{64}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'an account needs a name and the verifiers of its secret';
  END IF;
  IF EXISTS (SELECT FROM name WHERE us = who) OR EXISTS (SELECT FROM pg_roles WHERE rolname = login) THEN
    RETURN 'taken';
  END IF;
  PERFORM quillory_run_hiding_text(format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', login, verifier, prefix || '_people'));
  INSERT INTO quillory_people (role, us, store_key) VALUES (login, who, store_key);
  INSERT INTO name (us, password, jb) VALUES (who, NULL, 1);
  RETURN 'created';
EXCEPTION WHEN unique_violation OR duplicate_object THEN
  RETURN 'taken';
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
  people text := 'q' || left(md5(current_database()), 8) || '_people';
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
  EXECUTE format('GRANT EXECUTE ON FUNCTION quillory_register(text, text, text) TO %I', registrar);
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
  prefix text := 'q' || left(md5(current_database()), 8);
  people text := prefix || '_people';
  maker text := prefix || '_maker';
  sync text := prefix || '_sync';
  me text := '(SELECT quillory_account())';
BEGIN
  -- Owning a function needs CREATE on its schema at the moment it is handed over, not after.
  EXECUTE format('GRANT CREATE ON SCHEMA %I TO %I', current_schema(), maker);
  EXECUTE format('ALTER FUNCTION quillory_register(text, text, text) OWNER TO %I', maker);
  EXECUTE format('ALTER FUNCTION quillory_change_secret(text, text) OWNER TO %I', maker);
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM %I', current_schema(), maker);
  REVOKE ALL ON FUNCTION quillory_account(), quillory_owns(text), quillory_name_free(text),
    quillory_is_account(bpchar), quillory_register(text, text, text), quillory_change_secret(text, text),
    quillory_set_registrar(text, text), quillory_run_hiding_text(text) FROM PUBLIC;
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
END $$)"_s,
    };
    return statements;
}

Outcome runInOneTransaction(QSqlDatabase db, const QStringList& statements)
{
    if (!db.transaction())
        return Failure{db.lastError().text()};
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            const QString why = query.lastError().text();
            query.finish();
            db.rollback();
            return Failure{why};
        }
    }
    query.finish();
    if (!db.commit())
        return Failure{db.lastError().text()};
    return {};
}

} // namespace

Roles::Roles(const QString& database)
    : m_prefix(u"q"_s + md5Hex(database.toUtf8()).left(8))
{
}

QString Roles::account(const QString& name) const
{
    return m_prefix + u"_"_s + md5Hex(statements::withoutTrailingBlanks(name).toUtf8());
}

Verifiers Verifiers::of(const QString& secret)
{
    return {scramVerifier(secret),
        QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex())};
}

Outcome setUp(Connection& owner, const QString& registrar, const QString& registrarPassword)
{
    if (owner.dialect() != Dialect::Postgres)
        return Failure{u"accounts=per-user needs a PostgreSQL catalogue"_s};
    if (registrar.isEmpty() || registrarPassword.isEmpty())
        return Failure{u"accounts=per-user needs catalogue/registrar and catalogue/registrarPassword"_s};
    if (Outcome made = runInOneTransaction(owner.database(), setUpStatements()); !made)
        return Failure{u"the per-user catalogue could not be set up: "_s + made.failure().reason};
    const Result<QString> registrarMade = callWithBoundValues(
        owner, "SELECT quillory_set_registrar($1, $2)", {registrar, scramVerifier(registrarPassword)});
    if (!registrarMade)
        return Failure{u"the registrar role could not be made: "_s + registrarMade.failure().reason};
    return {};
}

Result<Registration> registerAccount(Connection& registrar, const QString& name, const Verifiers& verifiers)
{
    const Result<QString> made = callWithBoundValues(
        registrar, "SELECT quillory_register($1, $2, $3)", {name, verifiers.catalogue, verifiers.store});
    if (!made)
        return made.failure();
    if (*made == u"taken")
        return Registration::NameTaken;
    if (*made == u"created")
        return Registration::Created;
    return Failure{u"the catalogue answered the registration with "_s + *made};
}

Outcome changeSecret(Connection& account, const Verifiers& verifiers)
{
    const Result<QString> changed
        = callWithBoundValues(account, "SELECT quillory_change_secret($1, $2)", {verifiers.catalogue, verifiers.store});
    if (!changed)
        return changed.failure();
    return {};
}

} // namespace catalogue::peruser
