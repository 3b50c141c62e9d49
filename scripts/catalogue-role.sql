-- The client's login role on a PostgreSQL catalogue: it may read and write the rows of the three
-- tables and draw numbers from their sequences, nothing more (it cannot create, alter or drop a
-- table). Run it as the catalogue's owner, in the catalogue's database, after the owner has
-- created the schema (quillory --init-catalogue):
--   scripts/catalogue-role.sh quillory_client -d database   (asks for the role's password)
-- The role is made once per cluster; the grants are made for this database.
SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', :'role', :'password')
WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'role') \gexec
SELECT format('ALTER ROLE %I LOGIN PASSWORD %L', :'role', :'password') \gexec
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
SELECT format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), :'role') \gexec
SELECT format('GRANT USAGE ON SCHEMA public TO %I', :'role') \gexec
SELECT format('GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE name, fwjj, lbname TO %I', :'role') \gexec
SELECT format('GRANT USAGE ON SEQUENCE name_id_seq, fwjj_iad_seq, lbname_id_seq TO %I', :'role') \gexec
