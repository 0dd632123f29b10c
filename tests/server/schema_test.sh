#!/usr/bin/env bash
# Applies the hosted schema (server/schema.sql) twice to a throwaway PostgreSQL 15 and checks the
# tables, keys, row level security and what the app's anon role can and cannot do over REST.
#
# Two databases in one cluster:
#   plain   plain PostgreSQL: no Supabase roles yet (the schema creates them), applied as the
#           superuser;
#   hosted  like a Supabase project: applied by a database owner that is not a superuser, with
#           Supabase's default privileges (everything on new objects to anon, authenticated and
#           service_role), which the schema has to take back.
#
# Usage: bash schema_test.sh path/to/schema.sql
set -euo pipefail

die() {
    echo "schema_test: $*" >&2
    exit 1
}

[ $# -eq 1 ] || die "usage: schema_test.sh path/to/schema.sql"
[ -r "$1" ] || die "cannot read $1"
schema_src=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

bindir=
for dir in "${PG_BINDIR:-}" /usr/lib/postgresql/15/bin /opt/homebrew/opt/postgresql@15/bin \
    /usr/local/opt/postgresql@15/bin; do
    if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && [ -x "$dir/psql" ]; then
        bindir=$dir
        break
    fi
done
[ -n "$bindir" ] || die "PostgreSQL 15 not found (set PG_BINDIR, or run scripts/install-deps.sh)"

# initdb refuses to run as root: then the server and every client run as the postgres user.
as_root=false
if [ "$(id -u)" -eq 0 ]; then
    as_root=true
    id postgres >/dev/null 2>&1 || die "running as root, but there is no postgres user to run PostgreSQL as"
fi
pg() {
    if $as_root; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plotboard-schema.XXXXXX")
cleanup() {
    cd /
    if [ -f "$tmp/data/postmaster.pid" ]; then
        pg "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp "$schema_src" "$tmp/schema.sql"
if $as_root; then
    chown -R postgres: "$tmp"
    pg test -w "$tmp" || die "the postgres user cannot reach $tmp (set TMPDIR to a folder it can)"
fi
cd "$tmp"

# Server: Unix socket in the temp folder only, no TCP, durability off for speed.
pg "$bindir/initdb" -D "$tmp/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
    >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; die "initdb failed"; }
cat >>"$tmp/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$tmp'
fsync = off
synchronous_commit = off
full_page_writes = off
# As on a hosted project, whose realtime service reads the publication's changes.
wal_level = logical
EOF
pg "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 30 start >/dev/null ||
    { cat "$tmp/server.log" >&2; die "the server did not start"; }

# psql DB ROLE SQL: runs SQL (one statement) as ROLE, prints rows unaligned; a failure leaves
# "ERROR:  <SQLSTATE>" in $tmp/err and returns non-zero.
psql_as() {
    local db=$1 role=$2 sql=$3
    pg "$bindir/psql" -X -q -At -h "$tmp" -U postgres -d "$db" -v ON_ERROR_STOP=1 \
        -v VERBOSITY=sqlstate -c "SET client_min_messages = warning" -c "SET ROLE $role" \
        -c "$sql" 2>"$tmp/err"
}

passed=0
failed=0
db=
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL [$db] $*" >&2
}

# expect WHAT ROLE SQL EXPECTED: SQL succeeds and prints exactly EXPECTED.
expect() {
    local what=$1 role=$2 sql=$3 want=$4 got
    if ! got=$(psql_as "$db" "$role" "$sql"); then
        fail "$what: failed with $(tr '\n' ' ' <"$tmp/err")"
    elif [ "$got" != "$want" ]; then
        fail "$what:"$'\n'"  expected:"$'\n'"$(sed 's/^/    /' <<<"$want")"$'\n'"  got:"$'\n'"$(sed 's/^/    /' <<<"$got")"
    else
        pass
    fi
}

# expect_error WHAT ROLE SQL SQLSTATE: SQL fails with SQLSTATE.
expect_error() {
    local what=$1 role=$2 sql=$3 code=$4
    if psql_as "$db" "$role" "$sql" >/dev/null; then
        fail "$what: succeeded, expected SQLSTATE $code"
    elif ! grep -q "ERROR:  $code\$" "$tmp/err"; then
        fail "$what: expected SQLSTATE $code, got $(tr '\n' ' ' <"$tmp/err")"
    else
        pass
    fi
}

# expect_errors ROLE SQLSTATE, cases "what|SQL" on stdin: each SQL fails with SQLSTATE. One
# session for all of them (a connection costs more than the statement); psql's SQLSTATE
# variable tells each outcome.
expect_errors() {
    local role=$1 code=$2 whats=() script what sql got i
    script="\\o /dev/null"$'\n'"SET ROLE $role;"$'\n'
    while IFS='|' read -r what sql; do
        whats+=("$what")
        script+="$sql;"$'\n'"\\echo :SQLSTATE"$'\n'
    done
    if ! got=$(pg "$bindir/psql" -X -q -At -h "$tmp" -U postgres -d "$db" <<<"$script" 2>/dev/null); then
        fail "$role: the session for the denied cases failed"
        return
    fi
    mapfile -t got <<<"$got"
    for i in "${!whats[@]}"; do
        if [ "${got[$i]:-}" = "$code" ]; then
            pass
        else
            fail "$role: ${whats[$i]}: expected SQLSTATE $code, got ${got[$i]:-nothing}"
        fi
    done
}

# apply DB USER: applies the schema as USER; stops everything if it does not apply.
apply() {
    local target=$1 user=$2
    if pg "$bindir/psql" -X -q -h "$tmp" -U "$user" -d "$target" -v ON_ERROR_STOP=1 \
        -c "SET client_min_messages = warning" -f "$tmp/schema.sql" >"$tmp/apply.log" 2>&1; then
        pass
    else
        db=$target; fail "applying the schema as $user:"$'\n'"$(cat "$tmp/apply.log")"
        echo "schema: $passed passed, $failed failed"
        exit 1
    fi
}

setup_sql() {
    pg "$bindir/psql" -X -q -h "$tmp" -U postgres -d postgres -v ON_ERROR_STOP=1 -c "$1" >/dev/null ||
        die "setting up: $1"
}

setup_sql "CREATE DATABASE plain"
apply plain postgres
apply plain postgres

db=plain
expect "roles created when missing, NOLOGIN, service_role bypassing RLS" postgres \
    "SELECT rolname, rolcanlogin, rolbypassrls FROM pg_roles
     WHERE rolname IN ('anon', 'authenticated', 'service_role') ORDER BY 1" \
    "anon|f|f
authenticated|f|f
service_role|f|t"

setup_sql "CREATE ROLE migrator LOGIN NOSUPERUSER"
setup_sql "CREATE DATABASE hosted OWNER migrator"
pg "$bindir/psql" -X -q -h "$tmp" -U migrator -d hosted -v ON_ERROR_STOP=1 >/dev/null <<'EOF' ||
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON SEQUENCES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON FUNCTIONS TO anon, authenticated, service_role;
-- A hosted project's realtime publication exists before any table of ours.
CREATE PUBLICATION supabase_realtime;
EOF
    die "setting up Supabase's default privileges"
apply hosted migrator
apply hosted migrator

for db in plain hosted; do
    # Structure ---------------------------------------------------------------------------------

    expect "every table in the realtime publication, once" postgres \
        "SELECT tablename FROM pg_publication_tables
         WHERE pubname = 'supabase_realtime' AND schemaname = 'public' ORDER BY 1" \
        "ad_read_content
archive_row_metadata
plotboard-articles
plotboard-settings
sms"

    expect "tables and columns" postgres \
        "SELECT table_name, column_name,
                CASE WHEN data_type = 'ARRAY' THEN udt_name ELSE data_type END,
                is_nullable, coalesce(identity_generation, ''), coalesce(column_default, '')
         FROM information_schema.columns
         WHERE table_schema = 'public'
           AND table_name IN ('sms', 'archive_row_metadata', 'plotboard-articles',
                              'plotboard-settings', 'ad_read_content')
         ORDER BY table_name, column_name" \
        "ad_read_content|color|text|YES||
ad_read_content|company|text|YES||
ad_read_content|content|text|YES||
ad_read_content|created_at|timestamp with time zone|NO||now()
ad_read_content|id|bigint|NO|BY DEFAULT|
archive_row_metadata|archive_group|text|NO||'__current__'::text
archive_row_metadata|created_at|timestamp with time zone|NO||now()
archive_row_metadata|id|bigint|NO|BY DEFAULT|
archive_row_metadata|metadata|jsonb|NO||'{}'::jsonb
archive_row_metadata|row_label|text|NO||
plotboard-articles|authors|_text|NO||'{}'::text[]
plotboard-articles|body_text|text|YES||
plotboard-articles|canonical_url|text|YES||
plotboard-articles|created_at|timestamp with time zone|NO||now()
plotboard-articles|description|text|YES||
plotboard-articles|id|uuid|NO||gen_random_uuid()
plotboard-articles|image_url|text|YES||
plotboard-articles|scraped_at|timestamp with time zone|NO||now()
plotboard-articles|summary|text|YES||
plotboard-articles|title|text|YES||
plotboard-articles|url|text|NO||
plotboard-settings|key|text|NO||
plotboard-settings|updated_at|timestamp with time zone|NO||now()
plotboard-settings|value|text|YES||
sms|archived_at|timestamp with time zone|YES||
sms|content|text|YES||
sms|created_at|timestamp with time zone|NO||now()
sms|grid_section|text|YES||
sms|id|bigint|NO|BY DEFAULT|
sms|location|double precision|YES||
sms|row_label|text|YES||
sms|row_position|bigint|YES||
sms|twilio_sid|text|YES||
sms|type|text|YES||
sms|users|text|YES||"

    # Every index once (a second apply must not add copies): table, primary, unique, definition.
    expect "keys and indexes" postgres \
        "SELECT t.relname, i.indisprimary, i.indisunique,
                regexp_replace(pg_get_indexdef(i.indexrelid), '^.* USING ', '')
         FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid
         WHERE t.relnamespace = 'public'::regnamespace
         ORDER BY 1, 4" \
        "ad_read_content|t|t|btree (id)
archive_row_metadata|f|t|btree (archive_group, row_label)
archive_row_metadata|t|t|btree (id)
plotboard-articles|t|t|btree (id)
plotboard-articles|f|f|btree (scraped_at DESC)
plotboard-settings|t|t|btree (key)
sms|f|f|btree (archived_at, location)
sms|t|t|btree (id)
sms|f|t|btree (twilio_sid) WHERE (twilio_sid IS NOT NULL)"

    expect "row level security on all five tables" postgres \
        "SELECT relname, relrowsecurity FROM pg_class
         WHERE relnamespace = 'public'::regnamespace AND relkind = 'r' ORDER BY 1" \
        "ad_read_content|t
archive_row_metadata|t
plotboard-articles|t
plotboard-settings|t
sms|t"

    expect "policies, once each" postgres \
        "SELECT tablename, cmd, roles, coalesce(qual, '-'), coalesce(with_check, '-')
         FROM pg_policies WHERE schemaname = 'public' ORDER BY 1, 2" \
        "ad_read_content|SELECT|{anon}|true|-
archive_row_metadata|SELECT|{anon}|true|-
plotboard-articles|SELECT|{anon}|true|-
plotboard-settings|INSERT|{anon}|-|true
plotboard-settings|SELECT|{anon}|true|-
plotboard-settings|UPDATE|{anon}|true|true
sms|SELECT|{anon}|true|-
sms|UPDATE|{anon}|(archived_at IS NULL)|(archived_at IS NULL)"

    # Everything the app's roles hold beyond column-wide SELECT, Supabase's defaults included.
    expect "anon and authenticated privileges" postgres \
        "SELECT grantee, table_name, privilege_type, '*' FROM information_schema.table_privileges
         WHERE table_schema = 'public' AND grantee IN ('anon', 'authenticated')
         UNION ALL
         SELECT grantee, table_name, privilege_type, column_name
         FROM information_schema.column_privileges
         WHERE table_schema = 'public' AND grantee IN ('anon', 'authenticated')
           AND privilege_type <> 'SELECT'
         UNION ALL
         SELECT r, c.relname, p, '*'
         FROM pg_class c, unnest(ARRAY['anon', 'authenticated']) r,
              unnest(ARRAY['USAGE', 'SELECT', 'UPDATE']) p
         WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'S'
           AND has_sequence_privilege(r, c.oid, p)
         UNION ALL
         SELECT r, p.proname, 'EXECUTE', '*'
         FROM pg_proc p, unnest(ARRAY['anon', 'authenticated']) r
         WHERE p.pronamespace = 'public'::regnamespace AND has_function_privilege(r, p.oid, 'EXECUTE')
         ORDER BY 1, 2, 3, 4" \
        "anon|ad_read_content|SELECT|*
anon|archive_row_metadata|SELECT|*
anon|plotboard-articles|SELECT|*
anon|plotboard-settings|INSERT|key
anon|plotboard-settings|INSERT|value
anon|plotboard-settings|SELECT|*
anon|plotboard-settings|UPDATE|key
anon|plotboard-settings|UPDATE|value
anon|sms|SELECT|*
anon|sms|UPDATE|grid_section
anon|sms|UPDATE|location
anon|sms|UPDATE|row_label
anon|sms|UPDATE|row_position
anon|sms|UPDATE|users"

    # The ingestion endpoint (service role, row level security bypassed) -------------------------

    expect "service_role writes every table" service_role \
        "WITH p AS (INSERT INTO sms (content, row_label, row_position, location, twilio_sid, archived_at)
                    VALUES ('live', 'A', 0, 1, 'SM1', NULL), ('old', 'A', 1, 2, 'SM2', now()),
                           ('web', NULL, NULL, 3, NULL, NULL), ('web2', NULL, NULL, 4, NULL, NULL)
                    RETURNING 1),
              m AS (INSERT INTO archive_row_metadata (row_label, metadata)
                    VALUES ('A', '{\"title\": \"T\", \"description\": \"D\"}') RETURNING archive_group),
              a AS (INSERT INTO \"plotboard-articles\" (url) VALUES ('https://example.test/a')
                    RETURNING authors),
              s AS (INSERT INTO \"plotboard-settings\" (key, value, updated_at)
                    VALUES ('old', 'x', '2000-01-01Z') RETURNING 1),
              r AS (INSERT INTO ad_read_content (company, content, color)
                    VALUES ('Acme', 'Read this', '#ff0000') RETURNING 1)
         SELECT (SELECT count(*) FROM p), (SELECT archive_group FROM m),
                (SELECT authors FROM a), (SELECT count(*) FROM s), (SELECT count(*) FROM r)" \
        "4|__current__|{}|1|1"

    expect_error "a message sid twice" service_role \
        "INSERT INTO sms (content, twilio_sid) VALUES ('again', 'SM1')" 23505
    expect_error "row metadata for the same archive and row twice" service_role \
        "INSERT INTO archive_row_metadata (row_label) VALUES ('A')" 23505
    expect "the same row in another archive" service_role \
        "INSERT INTO archive_row_metadata (archive_group, row_label) VALUES ('2024-01-01', 'A')
         RETURNING metadata" "{}"
    expect_error "row metadata that is not an object" service_role \
        "INSERT INTO archive_row_metadata (archive_group, row_label, metadata) VALUES ('x', 'B', '[]')" 23514

    # The app (anon) ---------------------------------------------------------------------------

    expect "anon reads every table, archived posts included" anon \
        "SELECT (SELECT count(*) FROM sms), (SELECT count(*) FROM archive_row_metadata),
                (SELECT count(*) FROM \"plotboard-articles\"), (SELECT count(*) FROM \"plotboard-settings\"),
                (SELECT count(*) FROM ad_read_content)" \
        "4|2|1|1|1"

    expect "anon places live posts, archived ones are not reached" anon \
        "UPDATE sms SET row_label = 'B', row_position = 5, location = 0.5, grid_section = 'left',
                        users = 'sam'
         WHERE content IN ('live', 'old') RETURNING content" \
        "live"
    expect "the archived post is unchanged" postgres \
        "SELECT row_label, row_position, location FROM sms WHERE content = 'old'" "A|1|2"
    expect "anon clears a live post's row" anon \
        "UPDATE sms SET row_label = NULL, row_position = NULL WHERE content = 'live' RETURNING location" \
        "0.5"

    expect_errors anon 42501 <<'EOF'
UPDATE of sms.content|UPDATE sms SET content = 'edited' WHERE content = 'web'
UPDATE of sms.type|UPDATE sms SET type = 'x' WHERE content = 'web'
archiving a post|UPDATE sms SET archived_at = now() WHERE content = 'web'
INSERT into sms|INSERT INTO sms (content) VALUES ('spam')
INSERT into archive_row_metadata|INSERT INTO archive_row_metadata (row_label) VALUES ('Z')
INSERT into plotboard-articles|INSERT INTO "plotboard-articles" (url) VALUES ('https://example.test/b')
INSERT into ad_read_content|INSERT INTO ad_read_content (company) VALUES ('Evil')
DELETE from sms|DELETE FROM sms
DELETE from archive_row_metadata|DELETE FROM archive_row_metadata
DELETE from plotboard-articles|DELETE FROM "plotboard-articles"
DELETE from plotboard-settings|DELETE FROM "plotboard-settings"
DELETE from ad_read_content|DELETE FROM ad_read_content
TRUNCATE of sms (row level security does not stop it)|TRUNCATE sms
TRUNCATE of plotboard-settings|TRUNCATE "plotboard-settings"
UPDATE of archive_row_metadata|UPDATE archive_row_metadata SET metadata = '{}'
UPDATE of ad_read_content|UPDATE ad_read_content SET color = '#000000'
setting updated_at of a setting|UPDATE "plotboard-settings" SET updated_at = now()
drawing a post id|SELECT nextval('sms_id_seq')
EOF

    expect_error "authenticated (unused by the app) reads nothing" authenticated \
        "SELECT count(*) FROM sms" 42501

    expect "anon adds a setting" anon \
        "INSERT INTO \"plotboard-settings\" (key, value) VALUES ('theme', 'dark') RETURNING key, value" \
        "theme|dark"
    expect_error "anon adds the same setting twice" anon \
        "INSERT INTO \"plotboard-settings\" (key, value) VALUES ('theme', 'light')" 23505
    expect "anon changes a setting, which stamps it" anon \
        "UPDATE \"plotboard-settings\" SET value = 'y' WHERE key = 'old'
         RETURNING value, updated_at > '2000-01-01Z'" \
        "y|t"
    expect "anon upserts a setting" anon \
        "INSERT INTO \"plotboard-settings\" (key, value) VALUES ('theme', 'light'), ('font', 'big')
         ON CONFLICT (key) DO UPDATE SET key = excluded.key, value = excluded.value
         RETURNING key, value" \
        "theme|light
font|big"

    expect "nothing anon was denied took effect" postgres \
        "SELECT (SELECT count(*) FROM sms), (SELECT count(*) FROM sms WHERE archived_at IS NOT NULL),
                (SELECT string_agg(coalesce(content, '') || '/' || coalesce(type, ''), ',' ORDER BY id) FROM sms),
                (SELECT count(*) FROM archive_row_metadata), (SELECT count(*) FROM \"plotboard-articles\"),
                (SELECT string_agg(key, ',' ORDER BY key) FROM \"plotboard-settings\"),
                (SELECT string_agg(company || color, ',') FROM ad_read_content)" \
        "4|1|live/,old/,web/,web2/|2|1|font,old,theme|Acme#ff0000"
done

echo "schema: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
