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

# The row and post functions' errors, by the key clients read from DETAIL: SQLSTATE|message.
declare -A row_errors=(
    [row_title_empty]="PT400|A row needs a title"
    [row_title_too_long]="PT400|A row title has at most 80 characters"
    [row_description_too_long]="PT400|A row description has at most 1000 characters"
    [row_order_invalid]="PT400|The row order is not a list of distinct row labels"
    [row_title_taken]="PT409|Another row already has that title"
    [row_missing]="PT404|That row is no longer on the board"
    [post_missing]="PT404|That post is no longer on the board"
    [post_not_restorable]="PT409|That post can no longer be put back"
    [row_not_restorable]="PT409|That row can no longer be put back"
    [archived_post_missing]="PT404|That post is not in a past show"
    [show_name_empty]="PT400|A show needs a name"
    [show_name_too_long]="PT400|A show name has at most 80 characters"
    [show_name_reserved]="PT400|Show names cannot start with two underscores"
    [show_name_taken]="PT409|A past show already has that name"
    [show_empty]="PT409|The board has no posts, so there is no show to end"
)

# expect_row_errors ROLE, cases "what|key|SQL" on stdin: each SQL fails with the key in DETAIL and
# the key's SQLSTATE and message. One session; a marker on stderr after each case tells whose
# messages are whose.
expect_row_errors() {
    local role=$1 whats=() keys=() script what key sql got i want
    script="\\o /dev/null"$'\n'"\\set SHOW_CONTEXT never"$'\n'
    script+="SET client_min_messages = warning;"$'\n'"SET ROLE $role;"$'\n'
    while IFS='|' read -r what key sql; do
        whats+=("$what")
        keys+=("$key")
        script+="$sql;"$'\n'"\\echo :SQLSTATE"$'\n'"\\warn @@"$'\n'
    done
    if ! pg "$bindir/psql" -X -q -At -h "$tmp" -U postgres -d "$db" <<<"$script" \
        >"$tmp/out" 2>"$tmp/err"; then
        fail "$role: the session for the row errors failed"
        return
    fi
    # One line a case: SQLSTATE|message|detail.
    mapfile -t got < <(awk 'NR == FNR { state[FNR] = $0; next }
        /^@@$/ { n++; print state[n] "|" msg "|" detail; msg = ""; detail = ""; next }
        sub(/^.*ERROR:  /, "") { msg = $0 }
        sub(/^DETAIL:  /, "") { detail = $0 }' "$tmp/out" "$tmp/err")
    for i in "${!whats[@]}"; do
        want="${row_errors[${keys[$i]}]:-unknown key}|${keys[$i]}"
        if [ "${got[$i]:-}" = "$want" ]; then
            pass
        else
            fail "$role: ${whats[$i]}: expected $want, got ${got[$i]:-nothing}"
        fi
    done
}

# first_copy SQL: another copy of the app runs SQL as anon in a transaction it keeps open for two
# seconds; returns once that copy sleeps, holding its locks. Wait for $first afterwards.
first_copy() {
    local sleeping=0
    pg "$bindir/psql" -X -q -h "$tmp" -U postgres -d "$db" -v ON_ERROR_STOP=1 \
        >"$tmp/first.log" 2>&1 <<EOF &
SET application_name = 'first copy';
BEGIN;
SET ROLE anon;
$1;
SELECT pg_sleep(2);
COMMIT;
EOF
    first=$!
    for _ in $(seq 100); do
        sleeping=$(psql_as "$db" postgres "SELECT count(*) FROM pg_stat_activity
                                           WHERE application_name = 'first copy'
                                             AND wait_event = 'PgSleep'") || sleeping=0
        [ "$sleeping" = 1 ] && break
        sleep 0.1
    done
    [ "$sleeping" = 1 ] || fail "the first copy did not get to hold its lock"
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

# A project from before the ad reads' checks, with rows that break them: applying keeps the rows
# (the checks stay NOT VALID where they break them) and the checks hold for every write after.
setup_sql "CREATE DATABASE legacy"
pg "$bindir/psql" -X -q -h "$tmp" -U postgres -d legacy -v ON_ERROR_STOP=1 >/dev/null <<'EOF' ||
CREATE TABLE public.ad_read_content (
    id         bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    company    text,
    content    text,
    color      text,
    created_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO public.ad_read_content (company, content, color)
VALUES ('Orbit Notes', 'Sync your ideas', '7C3AED'), (NULL, 'No company', '#000000');
EOF
    die "setting up the older project"
apply legacy postgres
apply legacy postgres
db=legacy
expect "older rows that break the checks are kept" postgres \
    "SELECT string_agg(coalesce(company, '-') || '/' || color, ',' ORDER BY id) FROM ad_read_content" \
    "Orbit Notes/7C3AED,-/#000000"
expect "checks they break stay NOT VALID, the others are validated" postgres \
    "SELECT string_agg(conname || '=' || convalidated, ' ' ORDER BY conname) FROM pg_constraint
     WHERE conrelid = 'public.ad_read_content'::regclass AND contype = 'c'" \
    "ad_read_content_color_check=false ad_read_content_company_check=false ad_read_content_content_check=true"
expect_errors anon 23514 <<'EOF'
an older project: a colour without its #|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', '2563EB')
an older project: editing an older row keeps the checks|UPDATE ad_read_content SET content = 'Sync it all' WHERE company = 'Orbit Notes'
EOF
expect "an older project: an older row made whole" anon \
    "UPDATE ad_read_content SET content = 'Sync it all', color = '#7C3AED' WHERE company = 'Orbit Notes'
     RETURNING color" "#7C3AED"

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

    expect "ad reads' checks, once each and validated" postgres \
        "SELECT conname, convalidated FROM pg_constraint
         WHERE conrelid = 'public.ad_read_content'::regclass AND contype = 'c' ORDER BY 1" \
        "ad_read_content_color_check|t
ad_read_content_company_check|t
ad_read_content_content_check|t"

    expect "policies, once each" postgres \
        "SELECT tablename, cmd, roles, coalesce(qual, '-'), coalesce(with_check, '-')
         FROM pg_policies WHERE schemaname = 'public' ORDER BY 1, 2" \
        "ad_read_content|DELETE|{anon}|true|-
ad_read_content|INSERT|{anon}|-|true
ad_read_content|SELECT|{anon}|true|-
ad_read_content|UPDATE|{anon}|true|true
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
        "anon|ad_read_content|DELETE|*
anon|ad_read_content|INSERT|color
anon|ad_read_content|INSERT|company
anon|ad_read_content|INSERT|content
anon|ad_read_content|SELECT|*
anon|ad_read_content|UPDATE|color
anon|ad_read_content|UPDATE|company
anon|ad_read_content|UPDATE|content
anon|add_board_row|EXECUTE|*
anon|archive_row_metadata|SELECT|*
anon|copy_show_post|EXECUTE|*
anon|end_board_show|EXECUTE|*
anon|order_board_rows|EXECUTE|*
anon|plotboard-articles|SELECT|*
anon|plotboard-settings|INSERT|key
anon|plotboard-settings|INSERT|value
anon|plotboard-settings|SELECT|*
anon|plotboard-settings|UPDATE|key
anon|plotboard-settings|UPDATE|value
anon|remove_board_post|EXECUTE|*
anon|remove_board_row|EXECUTE|*
anon|restore_board_post|EXECUTE|*
anon|restore_board_row|EXECUTE|*
anon|sms|SELECT|*
anon|sms|UPDATE|grid_section
anon|sms|UPDATE|location
anon|sms|UPDATE|row_label
anon|sms|UPDATE|row_position
anon|sms|UPDATE|users
anon|update_board_row|EXECUTE|*"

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
choosing an ad read's id|INSERT INTO ad_read_content (id, company, content, color) VALUES (99, 'Evil', 'x', '#000000')
DELETE from sms|DELETE FROM sms
DELETE from archive_row_metadata|DELETE FROM archive_row_metadata
DELETE from plotboard-articles|DELETE FROM "plotboard-articles"
DELETE from plotboard-settings|DELETE FROM "plotboard-settings"
TRUNCATE of sms (row level security does not stop it)|TRUNCATE sms
TRUNCATE of plotboard-settings|TRUNCATE "plotboard-settings"
UPDATE of archive_row_metadata|UPDATE archive_row_metadata SET metadata = '{}'
UPDATE of an ad read's id|UPDATE ad_read_content SET id = 99
UPDATE of an ad read's stamp|UPDATE ad_read_content SET created_at = now()
TRUNCATE of ad_read_content|TRUNCATE ad_read_content
drawing an ad read id|SELECT nextval('ad_read_content_id_seq')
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

    # The sponsors' reads: the crew adds, edits and removes them; what a read could not be shown
    # with, or is over-long, is refused whoever writes it.
    expect "anon adds an ad read, its id drawn for it" anon \
        "INSERT INTO ad_read_content (company, content, color)
         VALUES ('Brightside', 'Read me', '#2563eb'), (repeat('é', 80), repeat('x', 2000), '#ABCDEF')
         RETURNING id > (SELECT min(id) FROM ad_read_content), char_length(company), color" \
        "t|10|#2563eb
t|80|#ABCDEF"
    expect "anon edits an ad read" anon \
        "UPDATE ad_read_content SET company = ' Brightside Bank ', content = 'New text', color = '#000000'
         WHERE company = 'Brightside' RETURNING company, content, color" \
        " Brightside Bank |New text|#000000"
    expect_errors anon 23514 <<'EOF'
an ad read without a company|INSERT INTO ad_read_content (content, color) VALUES ('x', '#000000')
an empty company|INSERT INTO ad_read_content (company, content, color) VALUES ('', 'x', '#000000')
a company of the six blanks|INSERT INTO ad_read_content (company, content, color) VALUES (E' \t\n\r\x0B\f', 'x', '#000000')
a company of 81 characters|INSERT INTO ad_read_content (company, content, color) VALUES (repeat('é', 81), 'x', '#000000')
an ad read without a text|INSERT INTO ad_read_content (company, color) VALUES ('Acme', '#000000')
a blank text|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', E'\n ', '#000000')
a text of 2001 characters|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', repeat('x', 2001), '#000000')
an ad read without a colour|INSERT INTO ad_read_content (company, content) VALUES ('Acme', 'x')
a colour by name|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', 'red')
a colour without its #|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', '2563EB')
a colour of five digits|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', '#2563E')
a colour of seven digits|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', '#2563EBB')
a colour and a line break|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', E'#2563EB\n')
a colour that is not hex|INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', '#GGGGGG')
one bad read among good ones|INSERT INTO ad_read_content (company, content, color) VALUES ('Good', 'x', '#000000'), ('Bad', 'x', '#000')
emptying a company|UPDATE ad_read_content SET company = '' WHERE company = 'Acme'
emptying every text|UPDATE ad_read_content SET content = ' '
EOF
    expect_error "the service role keeps the checks too" service_role \
        "INSERT INTO ad_read_content (company, content, color) VALUES ('Acme', 'x', 'blue')" 23514
    expect "refused ad reads changed nothing" postgres \
        "SELECT string_agg(left(company, 12) || '/' || left(content, 9) || '/' || color, ',' ORDER BY id)
         FROM ad_read_content" \
        "Acme/Read this/#ff0000, Brightside /New text/#000000,éééééééééééé/xxxxxxxxx/#ABCDEF"
    expect "anon removes an ad read" anon \
        "DELETE FROM ad_read_content WHERE color = '#000000' RETURNING company" \
        " Brightside Bank "
    expect "... and only it" postgres \
        "SELECT string_agg(company, ',' ORDER BY id) FROM ad_read_content WHERE char_length(company) < 80" \
        "Acme"

    # Rows of the board: the app's row functions ----------------------------------------------

    expect "row, post and show functions: names and arguments as clients call them, run as their owner" postgres \
        "SELECT p.proname, pg_get_function_arguments(p.oid), pg_get_function_result(p.oid),
                p.prosecdef, p.proconfig, has_function_privilege('service_role', p.oid, 'EXECUTE')
         FROM pg_proc p
         WHERE p.pronamespace = 'public'::regnamespace
           AND p.proname IN ('add_board_row', 'update_board_row', 'order_board_rows', 'remove_board_row',
                             'remove_board_post', 'restore_board_post', 'end_board_show',
                             'copy_show_post', 'restore_board_row')
         ORDER BY 1" \
        'add_board_row|title text, row_order text[]|text|t|{"search_path=\"\""}|t
copy_show_post|post_id bigint|bigint|t|{"search_path=\"\""}|t
end_board_show|name text, row_order text[]|timestamp with time zone|t|{"search_path=\"\""}|t
order_board_rows|row_order text[]|void|t|{"search_path=\"\""}|t
remove_board_post|post_id bigint|timestamp with time zone|t|{"search_path=\"\""}|t
remove_board_row|row_label text|integer|t|{"search_path=\"\""}|t
restore_board_post|post_id bigint, archived_at timestamp with time zone|void|t|{"search_path=\"\""}|t
restore_board_row|row_label text, title text, description text, post_ids bigint[], row_order text[]|integer|t|{"search_path=\"\""}|t
update_board_row|row_label text, title text, description text|void|t|{"search_path=\"\""}|t'

    # In place of the posts and metadata above. Rows: news (posts, one of them with blanks around
    # its label, and metadata with an order), sports (posts, metadata without a title), weather
    # and tech (posts only), made (made by the crew, no posts), blank (a blank title). Not rows:
    # ghost (metadata without an order), gone (archived posts only), archived (another archive).
    psql_as "$db" postgres "$(cat <<'EOF'
DELETE FROM sms;
DELETE FROM archive_row_metadata;
INSERT INTO sms (content, row_label, row_position, location, grid_section, archived_at) VALUES
    ('n1', 'news', 1, 5, 'left', NULL), ('n0', E' news\t', 0, 9, 'left', NULL),
    ('n2', 'news', 1, 2, 'right', NULL), ('n3', 'news', NULL, NULL, NULL, NULL),
    ('n4', 'news', 1, 5, NULL, NULL), ('na', 'news', 0, 1, 'left', now()),
    ('s1', 'sports', 0, 1, 'left', NULL), ('w1', 'weather', 0, 1, NULL, NULL),
    ('t1', 'tech', 0, 1, NULL, NULL), ('x1', 'gone', 0, 1, NULL, now()),
    ('u1', NULL, NULL, 7, NULL, NULL), ('u2', '  ', NULL, 3, NULL, NULL),
    ('u3', '', NULL, NULL, NULL, NULL), ('ua', NULL, NULL, 50, NULL, now());
INSERT INTO archive_row_metadata (archive_group, row_label, metadata) VALUES
    ('__current__', 'news', '{"title": " Headlines ", "description": "d", "order": 3}'),
    ('__current__', 'sports', '{"description": "x"}'),
    ('__current__', 'made', '{"title": "Made", "description": "", "order": 0}'),
    ('__current__', 'blank', '{"title": "  ", "order": 5}'),
    ('__current__', 'ghost', '{"title": "Ghost"}'),
    ('2024-01-01', 'news', '{"title": "Old news"}'),
    ('2024-01-01', 'archived', '{"title": "Archived", "order": 1}');
-- n1 and n4 tie but for their ids. Moved away and back (an indexed column, so the index follows),
-- n1 is stored and found after n4: only its id puts it first.
UPDATE sms SET location = 0 WHERE content = 'n1';
UPDATE sms SET location = 5 WHERE content = 'n1'
EOF
)" >/dev/null || die "the rows fixture: $(cat "$tmp/err")"

    # Adding: the label made from the title, a suffix while a row or any current metadata has it.
    while IFS='|' read -r what want call; do
        expect "add: $what" anon "SELECT $call" "$want"
    done <<'EOF'
trimmed, lowercased, each run of other characters one dash|top-stories|add_board_row(title => '  Top Stories! ', row_order => ARRAY['news', 'nope', 'made'])
the label of a row: the first free suffix|top-stories-2|add_board_row('Top-Stories', NULL)
and the next one|top-stories-3|add_board_row('top stories.', '{}')
the label and title of metadata that is not a row|ghost-2|add_board_row('Ghost', NULL)
no letters or digits|row|add_board_row('!!!', NULL)
no letters or digits again|row-2|add_board_row(E'\t?? ', NULL)
80 characters that are not bytes|row-3|add_board_row(repeat('é', 80), NULL)
cut to 40 characters, then the dash at the end dropped|the-quick-brown-fox-jumps-over-the-lazy|add_board_row('The quick brown fox jumps over the lazy dog, again', NULL)
80 characters within blanks|xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|add_board_row(' ' || repeat('X', 80) || E'\n', NULL)
letters outside a-z|caf-cr-me-2|add_board_row('Café Crème 2', NULL)
EOF

    # The first add also wrote its order: news and made, not the unknown label.
    expect "add: the new rows with their titles and orders, the given order written" anon \
        "SELECT row_label, metadata FROM archive_row_metadata
         WHERE archive_group = '__current__' ORDER BY row_label" \
        'blank|{"order": 5, "title": "  "}
caf-cr-me-2|{"order": 0, "title": "Café Crème 2", "description": ""}
ghost|{"title": "Ghost"}
ghost-2|{"order": 0, "title": "Ghost", "description": ""}
made|{"order": 2, "title": "Made", "description": ""}
news|{"order": 0, "title": " Headlines ", "description": "d"}
row|{"order": 0, "title": "!!!", "description": ""}
row-2|{"order": 0, "title": "??", "description": ""}
row-3|{"order": 0, "title": "éééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééé", "description": ""}
sports|{"description": "x"}
the-quick-brown-fox-jumps-over-the-lazy|{"order": 0, "title": "The quick brown fox jumps over the lazy dog, again", "description": ""}
top-stories|{"order": 3, "title": "Top Stories!", "description": ""}
top-stories-2|{"order": 0, "title": "Top-Stories", "description": ""}
top-stories-3|{"order": 0, "title": "top stories.", "description": ""}
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|{"order": 0, "title": "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "description": ""}'

    # Updating: a row known by its posts only gets metadata; the order stays; a row may keep its
    # own title in another case.
    expect "update: rows retitled and described" anon \
        "SELECT update_board_row(row_label => 'weather', title => ' Weather ', description => NULL),
                update_board_row('news', 'HEADLINES', E' Today\n'),
                update_board_row('sports', 'Sport', ' ' || repeat('d', 1000) || ' ')" \
        "||"
    expect "update: titles and descriptions trimmed, the order kept" anon \
        "SELECT row_label, metadata ->> 'title', left(metadata ->> 'description', 5),
                char_length(metadata ->> 'description'), coalesce(metadata ->> 'order', '-')
         FROM archive_row_metadata
         WHERE archive_group = '__current__' AND row_label IN ('news', 'sports', 'weather')
         ORDER BY row_label" \
        "news|HEADLINES|Today|5|0
sports|Sport|ddddd|1000|-
weather|Weather||0|-"

    # Refused calls, and that none of them changed anything (the invalid orders end in the fault,
    # after entries that could have been written).
    state_sql="SELECT (SELECT string_agg(concat_ws('/', archive_group, row_label, metadata), ','
                                         ORDER BY id) FROM archive_row_metadata),
                      (SELECT string_agg(concat_ws('/', id, row_label, row_position, location,
                                                   grid_section), ',' ORDER BY id) FROM sms)"
    before=$(psql_as "$db" postgres "$state_sql") || die "reading the board: $(cat "$tmp/err")"
    expect_row_errors anon <<'EOF'
add: an empty title|row_title_empty|SELECT add_board_row('', ARRAY['news'])
add: a title of the six blanks|row_title_empty|SELECT add_board_row(E' \t\n\r\x0B\f', NULL)
add: no title|row_title_empty|SELECT add_board_row(NULL, NULL)
add: 81 characters|row_title_too_long|SELECT add_board_row(repeat('é', 81), NULL)
add: the title of a made row without posts, in other case and blanks|row_title_taken|SELECT add_board_row(' MADE ', NULL)
add: the title shown for a row with posts only|row_title_taken|SELECT add_board_row('row tech', NULL)
add: the title shown for a row whose title is blank|row_title_taken|SELECT add_board_row('Row Blank', NULL)
add: a new row's title|row_title_taken|SELECT add_board_row('TOP STORIES!', NULL)
add: the title is checked before the order|row_title_taken|SELECT add_board_row('Made', ARRAY[NULL])
add: an invalid order|row_order_invalid|SELECT add_board_row('Fresh', ARRAY['news', 'made', 'news'])
update: an unknown label|row_missing|SELECT update_board_row('nope', 'T', '')
update: metadata that is not a row|row_missing|SELECT update_board_row('ghost', 'T', '')
update: a label on archived posts only|row_missing|SELECT update_board_row('gone', 'T', '')
update: a row of another archive only|row_missing|SELECT update_board_row('archived', 'T', '')
update: no label|row_missing|SELECT update_board_row(NULL, 'T', '')
update: the row is checked before the title|row_missing|SELECT update_board_row('nope', '', NULL)
update: an empty title|row_title_empty|SELECT update_board_row('news', E'\f', 'x')
update: 81 characters|row_title_too_long|SELECT update_board_row('news', repeat('x', 81), '')
update: a description of 1001 characters|row_description_too_long|SELECT update_board_row('news', 'News', E'\n' || repeat('d', 1001))
update: another row's title|row_title_taken|SELECT update_board_row('news', 'sport', '')
update: the title shown for another row|row_title_taken|SELECT update_board_row('news', 'Row tech', '')
order: a null entry|row_order_invalid|SELECT order_board_rows(ARRAY['made', NULL])
order: an empty entry|row_order_invalid|SELECT order_board_rows(ARRAY['made', ''])
order: an entry of blanks|row_order_invalid|SELECT order_board_rows(ARRAY['made', E' \x0B'])
order: an entry of 201 characters|row_order_invalid|SELECT order_board_rows(ARRAY['made', repeat('y', 201)])
order: an entry twice|row_order_invalid|SELECT order_board_rows(ARRAY['made', 'news', 'made'])
order: 1001 entries|row_order_invalid|SELECT order_board_rows(ARRAY['made'] || ARRAY(SELECT 'r' || g FROM generate_series(1, 1000) g))
order: not a list|row_order_invalid|SELECT order_board_rows(ARRAY[['made'], ['news']])
remove: an unknown label|row_missing|SELECT remove_board_row('nope')
remove: metadata that is not a row|row_missing|SELECT remove_board_row('ghost')
remove: a label on archived posts only|row_missing|SELECT remove_board_row('gone')
remove: no label|row_missing|SELECT remove_board_row(NULL)
EOF
    expect "refused calls changed nothing" postgres "$state_sql" "$before"

    # Ordering: labels that are not rows are skipped, metadata that is not a row included.
    expect "order: rows ordered" anon \
        "SELECT order_board_rows(row_order => ARRAY['sports', 'nope', 'ghost', 'weather', 'row'])" ""
    expect "order: each row's index written, its title kept, nothing made for other labels" anon \
        "SELECT string_agg(row_label || '=' || coalesce(metadata ->> 'order', '-'), ' ' ORDER BY row_label),
                string_agg(metadata ->> 'title', ' ' ORDER BY row_label)
                    FILTER (WHERE row_label IN ('sports', 'weather'))
         FROM archive_row_metadata WHERE archive_group = '__current__'" \
        "blank=5 caf-cr-me-2=0 ghost=- ghost-2=0 made=2 news=0 row=4 row-2=0 row-3=0 sports=0 the-quick-brown-fox-jumps-over-the-lazy=0 top-stories=3 top-stories-2=0 top-stories-3=0 weather=3 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=0|Sport Weather"
    expect "order: 1000 entries of up to 200 characters; no order and an empty one" anon \
        "SELECT order_board_rows(ARRAY(SELECT 'r' || g FROM generate_series(1, 998) g)
                                 || repeat('y', 200) || ARRAY['news']),
                order_board_rows(NULL), order_board_rows('{}')" \
        "||"
    expect "order: the last of 1000 entries written, nothing made for the others" anon \
        "SELECT (SELECT metadata -> 'order' FROM archive_row_metadata
                 WHERE archive_group = '__current__' AND row_label = 'news'),
                (SELECT count(*) FROM archive_row_metadata)" \
        "999|18"
    expect "order: a row of posts only" anon "SELECT order_board_rows(ARRAY['news', 'tech'])" ""
    expect "order: ... gets empty texts with its place, as readers need both" anon \
        "SELECT metadata FROM archive_row_metadata
         WHERE archive_group = '__current__' AND row_label = 'tech'" \
        '{"order": 1, "title": "", "description": ""}'

    # Removing: the posts go after the last of Unsorted (7; the archived post at 50 does not
    # count) in their order in the row (no position and place first, then by id on a tie); the
    # archived post stays, as does the row's metadata in another archive.
    expect "remove: a row's live posts moved" anon "SELECT remove_board_row(row_label => 'news')" "5"
    expect "remove: the moved posts at the end of Unsorted, out of their grid sections" anon \
        "SELECT content, row_label, row_position, location, grid_section, archived_at IS NOT NULL
         FROM sms WHERE content ~ '^[nu]' ORDER BY location NULLS FIRST, content" \
        "u3|||||f
na|news|0|1|left|t
u2|  ||3||f
u1|||7||f
n3|||8||f
n0|||9||f
n2|||10||f
n1|||11||f
n4|||12||f
ua|||50||t"
    expect "remove: the row's current metadata gone" anon \
        "SELECT archive_group FROM archive_row_metadata WHERE row_label = 'news'" "2024-01-01"
    expect "remove: a made row without posts" anon "SELECT remove_board_row('made')" "0"
    expect_row_errors anon <<'EOF'
remove: a removed row|row_missing|SELECT remove_board_row('news')
remove: a removed made row|row_missing|SELECT remove_board_row('made')
update: a removed row|row_missing|SELECT update_board_row('made', 'Made', '')
EOF
    # Undo of the removal: the row back under its label, at its place, with those of its posts
    # still in Unsorted in the order given (n4, moved by another copy meanwhile, stays).
    psql_as "$db" anon "UPDATE sms SET row_label = 'tech' WHERE content = 'n4'" >/dev/null ||
        die "moving n4: $(cat "$tmp/err")"
    expect "restore row: the posts still in Unsorted come back" anon \
        "SELECT restore_board_row('news', ' News ', 'd',
                                  ARRAY[(SELECT id FROM sms WHERE content = 'n2'),
                                        (SELECT id FROM sms WHERE content = 'n0'), NULL, 999999,
                                        (SELECT id FROM sms WHERE content = 'n4'),
                                        (SELECT id FROM sms WHERE content = 'n1')],
                                  ARRAY['tech', 'news'])" "3"
    expect "restore row: ... in the order given, at its place, with its texts" anon \
        "SELECT (SELECT string_agg(content || '=' || coalesce(row_label, '-') || ':'
                                   || coalesce(row_position::text, '-'), ' ' ORDER BY content)
                 FROM sms WHERE content ~ '^n[0-4]'),
                (SELECT metadata FROM archive_row_metadata
                 WHERE archive_group = '__current__' AND row_label = 'news')" \
        'n0=news:1 n1=news:2 n2=news:0 n3=-:- n4=tech:-|{"order": 1, "title": "News", "description": "d"}'
    expect_row_errors anon <<'EOF'
restore row: a row on the board|row_not_restorable|SELECT restore_board_row('news', 'Other', '', NULL, NULL)
restore row: no label|row_not_restorable|SELECT restore_board_row(NULL, 'Other', '', NULL, NULL)
restore row: a label within blanks|row_not_restorable|SELECT restore_board_row(' old ', 'Other', '', NULL, NULL)
restore row: a title taken, in other case|row_title_taken|SELECT restore_board_row('old', 'NEWS', '', NULL, NULL)
restore row: an empty title|row_title_empty|SELECT restore_board_row('old', ' ', '', NULL, NULL)
restore row: an over-long description|row_description_too_long|SELECT restore_board_row('old', 'Old', repeat('d', 1001), NULL, NULL)
restore row: posts not a list|row_not_restorable|SELECT restore_board_row('old', 'Old', '', ARRAY[[1], [2]], NULL)
restore row: an invalid order|row_order_invalid|SELECT restore_board_row('old', 'Old', '', NULL, ARRAY['tech', 'tech'])
EOF
    expect "restore row: refusals made nothing" postgres \
        "SELECT count(*) FROM archive_row_metadata WHERE row_label = 'old'" "0"
    expect "restore row: removed again" anon "SELECT remove_board_row('news')" "3"
    # Unsorted has only a post without a place: the moved posts start at 0.
    psql_as "$db" postgres "DELETE FROM sms WHERE archived_at IS NULL AND content <> 's1';
        INSERT INTO sms (content) VALUES ('u4')" >/dev/null ||
        die "emptying Unsorted: $(cat "$tmp/err")"
    expect "remove: into an Unsorted without places" anon "SELECT remove_board_row('sports')" "1"
    expect "remove: the moved post at 0, its row's metadata gone" anon \
        "SELECT (SELECT string_agg(content || '@' || coalesce(location::text, '-'), ' ' ORDER BY content)
                 FROM sms WHERE archived_at IS NULL),
                (SELECT count(*) FROM archive_row_metadata WHERE row_label = 'sports')" \
        "s1@0 u4@-|0"

    # Two copies adding the same title at once: the second waits for the first's lock, then sees
    # its row (without the lock it would pass the check and fail on the label instead).
    first_copy "SELECT add_board_row('Race', NULL)"
    expect_row_errors anon <<'EOF'
add: the title another copy is adding|row_title_taken|SELECT add_board_row(' race ', NULL)
EOF
    wait "$first" || fail "the first copy failed: $(cat "$tmp/first.log")"
    expect "add: one row for the race" postgres \
        "SELECT string_agg(row_label, ',') FROM archive_row_metadata WHERE row_label LIKE 'race%'" \
        "race"

    expect_errors authenticated 42501 <<'EOF'
add_board_row|SELECT add_board_row('Mine', NULL)
update_board_row|SELECT update_board_row('weather', 'Mine', '')
order_board_rows|SELECT order_board_rows(ARRAY['weather'])
remove_board_row|SELECT remove_board_row('weather')
restore_board_row|SELECT restore_board_row('weather', 'Weather', '', NULL, NULL)
EOF

    # Posts taken off the board and put back -------------------------------------------------

    # A post in a row, one in Unsorted, and the posts of a show that ended, which share a stamp.
    psql_as "$db" postgres "DELETE FROM sms;
        INSERT INTO sms (id, content, row_label, row_position, location, grid_section, archived_at)
        VALUES (101, 'mine', 'news', 2, 1.5, 'left', NULL), (102, 'other', NULL, NULL, 3, NULL, NULL),
               (201, 'show a', 'news', 0, 1, 'right', '2024-01-01 21:00Z'),
               (202, 'show b', NULL, NULL, 2, NULL, '2024-01-01 21:00Z')" >/dev/null ||
        die "the posts fixture: $(cat "$tmp/err")"

    # The stamp is the call's now(); the post must carry it to the microsecond, as it is the key
    # that puts the post back.
    if ! got=$(psql_as "$db" anon "SELECT s = now(), s FROM remove_board_post(post_id => 101) s"); then
        fail "remove post: failed with $(tr '\n' ' ' <"$tmp/err")"
    elif [ "${got%%|*}" != t ]; then
        fail "remove post: the stamp returned is not now(): $got"
    else
        pass
    fi
    stamp=${got#*|}
    expect "remove post: stamped with what it returned, its place kept, off the live board" anon \
        "SELECT archived_at = '$stamp', row_label, row_position, location, grid_section,
                (SELECT string_agg(id::text, ',') FROM sms WHERE archived_at IS NULL)
         FROM sms WHERE id = 101" \
        "t|news|2|1.5|left|102"

    posts_sql="SELECT string_agg(s::text, ',' ORDER BY s.id) FROM sms s"
    before=$(psql_as "$db" postgres "$posts_sql") || die "reading the posts: $(cat "$tmp/err")"
    expect_row_errors anon <<EOF
remove post: a removed post|post_missing|SELECT remove_board_post(101)
remove post: a show's post|post_missing|SELECT remove_board_post(201)
remove post: an unknown post|post_missing|SELECT remove_board_post(999)
remove post: no post|post_missing|SELECT remove_board_post(NULL)
restore post: a microsecond off the stamp|post_not_restorable|SELECT restore_board_post(101, '$stamp'::timestamptz + interval '1 microsecond')
restore post: no stamp|post_not_restorable|SELECT restore_board_post(101, NULL)
restore post: a live post, with a removed post's stamp|post_not_restorable|SELECT restore_board_post(102, '$stamp')
restore post: an unknown post|post_not_restorable|SELECT restore_board_post(999, '$stamp')
restore post: no post|post_not_restorable|SELECT restore_board_post(NULL, '$stamp')
restore post: a show's post, with the stamp it shares|post_not_restorable|SELECT restore_board_post(201, '2024-01-01 21:00Z')
EOF
    expect_errors anon 42501 <<'EOF'
putting a post back directly|UPDATE sms SET archived_at = NULL WHERE id = 101
EOF
    expect "refused post calls changed nothing" postgres "$posts_sql" "$before"

    expect "restore post: with the stamp its removal returned" anon \
        "SELECT restore_board_post(post_id => 101, archived_at => '$stamp')" ""
    expect "restore post: live again where it was, the show's posts still archived" anon \
        "SELECT id, archived_at IS NULL, row_label, row_position, location, grid_section
         FROM sms ORDER BY id" \
        "101|t|news|2|1.5|left
102|t|||3|
201|f|news|0|1|right
202|f|||2|"
    expect_row_errors anon <<EOF
restore post: a post put back already|post_not_restorable|SELECT restore_board_post(101, '$stamp')
EOF

    # Two copies removing the same post: the second waits for the first, then finds it gone
    # (without the lock it would stamp the post again, and the first copy's stamp would be lost).
    first_copy "SELECT remove_board_post(101)"
    expect_row_errors anon <<'EOF'
remove post: a post another copy is removing|post_missing|SELECT remove_board_post(101)
EOF
    wait "$first" || fail "the first copy failed: $(cat "$tmp/first.log")"

    expect_errors authenticated 42501 <<'EOF'
remove_board_post|SELECT remove_board_post(102)
restore_board_post|SELECT restore_board_post(201, '2024-01-01 21:00Z')
EOF

    # Ending the show ----------------------------------------------------------------------------

    # Live posts: in news, in tech (a row known only from its posts, label within blanks), in
    # Unsorted, and in a row labelled like the show's marker. Archived: a post of Monday's show
    # and one taken off the board earlier. Current metadata: news, made (no posts), ghost (not a
    # row); Monday's group.
    psql_as "$db" postgres "$(cat <<'EOF'
DELETE FROM sms;
DELETE FROM archive_row_metadata;
INSERT INTO sms (id, content, row_label, row_position, location, archived_at) VALUES
    (301, 'a', 'news', 0, 1, NULL), (302, 'b', E' tech\t', 0, 1, NULL),
    (303, 'c', NULL, NULL, 2, NULL), (304, 'd', '__show__', 0, 1, NULL),
    (305, 'e', 'news', 1, 2, '2024-01-01 21:00Z'), (306, 'f', NULL, NULL, 3, '2024-01-02 10:00Z');
INSERT INTO archive_row_metadata (archive_group, row_label, metadata) VALUES
    ('__current__', 'news', '{"title": "News", "description": "d", "order": 1}'),
    ('__current__', 'made', '{"title": "Made", "description": "", "order": 0}'),
    ('__current__', 'ghost', '{"title": "Ghost"}'),
    ('Monday', 'news', '{"title": "Old news"}'),
    ('Monday', '__show__', '{"title": "Monday", "post_count": 1}')
EOF
)" >/dev/null || die "the show fixture: $(cat "$tmp/err")"

    # Refused with posts on the board; the invalid orders end in the fault, after entries that
    # could have been written.
    show_sql="SELECT (SELECT string_agg(concat_ws('/', archive_group, row_label, metadata), ','
                                        ORDER BY id) FROM archive_row_metadata),
                     (SELECT string_agg(concat_ws('/', id, row_label, archived_at), ',' ORDER BY id)
                      FROM sms)"
    before=$(psql_as "$db" postgres "$show_sql") || die "reading the show: $(cat "$tmp/err")"
    expect_row_errors anon <<'EOF'
end: no name|show_name_empty|SELECT end_board_show(NULL, NULL)
end: an empty name|show_name_empty|SELECT end_board_show('', ARRAY['news'])
end: a name of the six blanks|show_name_empty|SELECT end_board_show(E' \t\n\r\x0B\f', NULL)
end: 81 characters|show_name_too_long|SELECT end_board_show(repeat('é', 81), NULL)
end: the live board's group|show_name_reserved|SELECT end_board_show('__current__', NULL)
end: two underscores first, within blanks|show_name_reserved|SELECT end_board_show(E'\t__late ', NULL)
end: a past show's name in other case, within blanks|show_name_taken|SELECT end_board_show(' MONDAY ', NULL)
end: the name is checked before the order|show_name_taken|SELECT end_board_show('monday', ARRAY[NULL])
end: an entry twice|row_order_invalid|SELECT end_board_show('Friday', ARRAY['made', 'tech', 'made'])
end: an order that is not a list|row_order_invalid|SELECT end_board_show('Friday', ARRAY[['made'], ['news']])
EOF
    expect "refused ends changed nothing" postgres "$show_sql" "$before"

    if ! got=$(psql_as "$db" anon "SELECT s = now(), s FROM end_board_show(name => '  Friday Night ',
                  row_order => ARRAY['made', 'tech', 'news', '__show__', 'nope']) s"); then
        fail "end: failed with $(tr '\n' ' ' <"$tmp/err")"
    elif [ "${got%%|*}" != t ]; then
        fail "end: the stamp returned is not now(): $got"
    else
        pass
    fi
    stamp=${got#*|}
    expect "end: every live post stamped with what it returned, earlier stamps kept" anon \
        "SELECT string_agg(id || '=' || CASE WHEN archived_at = '$stamp' THEN 'show'
                                             WHEN archived_at = '2024-01-01 21:00Z' THEN 'monday'
                                             WHEN archived_at = '2024-01-02 10:00Z' THEN 'removed'
                                             ELSE coalesce(archived_at::text, 'live') END,
                           ' ' ORDER BY id)
         FROM sms" \
        "301=show 302=show 303=show 304=show 305=monday 306=removed"
    # Each current row keeps its metadata, with its place now; the show has a copy of each, but
    # for the row labelled like its marker.
    expect "end: current rows ordered, and copied under the trimmed name" anon \
        "SELECT c.row_label, c.metadata, coalesce((g.metadata = c.metadata)::text, 'no copy')
         FROM archive_row_metadata c
         LEFT JOIN archive_row_metadata g ON g.archive_group = 'Friday Night' AND g.row_label = c.row_label
         WHERE c.archive_group = '__current__' ORDER BY 1" \
        '__show__|{"order": 3, "title": "", "description": ""}|false
ghost|{"title": "Ghost"}|true
made|{"order": 0, "title": "Made", "description": ""}|true
news|{"order": 2, "title": "News", "description": "d"}|true
tech|{"order": 1, "title": "", "description": ""}|true'
    expect "end: the show's marker, with its stamp and post count; nothing else in the group" anon \
        "SELECT metadata - 'ended_at', metadata -> 'ended_at' = to_jsonb('$stamp'::timestamptz),
                (SELECT count(*) FROM archive_row_metadata WHERE archive_group = 'Friday Night')
         FROM archive_row_metadata WHERE archive_group = 'Friday Night' AND row_label = '__show__'" \
        '{"title": "Friday Night", "post_count": 4, "description": ""}|t|5'
    expect "end: the emptied board keeps its rows, those known only from posts too" postgres \
        "SELECT string_agg(label || '=' || title, ' ' ORDER BY label) FROM board_rows()" \
        "__show__=Row __show__ made=Made news=News tech=Row tech"

    # The board is empty now: names that pass meet the empty board, which comes before the order.
    before=$(psql_as "$db" postgres "$show_sql") || die "reading the show: $(cat "$tmp/err")"
    expect_row_errors anon <<EOF
end: an empty board|show_empty|SELECT end_board_show('Saturday', NULL)
end: an empty board, with a name of 80 characters|show_empty|SELECT end_board_show(repeat('é', 80), NULL)
end: an empty board, with one underscore first|show_empty|SELECT end_board_show('_late', NULL)
end: an empty board, with an invalid order|show_empty|SELECT end_board_show('Saturday', ARRAY[NULL])
end: the show just ended, in other case|show_name_taken|SELECT end_board_show('friday NIGHT', NULL)
restore post: a post of the show just ended, with the stamp returned|post_not_restorable|SELECT restore_board_post(301, '$stamp')
EOF
    expect_errors anon 42501 <<'EOF'
making a show's group directly|INSERT INTO archive_row_metadata (archive_group, row_label, metadata) VALUES ('Fake', '__show__', '{}')
EOF
    expect "refused ends on an empty board changed nothing" postgres "$show_sql" "$before"

    # Another copy moving a post to a new row: the end waits for it, so the moved post's row is
    # ordered and copied with the show (without the lock on sms, the order would be written
    # before the move and the row left out).
    psql_as "$db" postgres "INSERT INTO sms (id, content, row_label) VALUES (401, 'g', 'news'), (402, 'h', NULL)" \
        >/dev/null || die "posts for the next show: $(cat "$tmp/err")"
    first_copy "UPDATE sms SET row_label = 'late' WHERE id = 402"
    expect "end: after a move by another copy" anon \
        "SELECT s = now() FROM end_board_show('Sunday', ARRAY['late', 'news']) s" "t"
    wait "$first" || fail "the first copy failed: $(cat "$tmp/first.log")"
    expect "end: ... the moved post's row in the show" anon \
        "SELECT string_agg(row_label || '=' || coalesce(metadata ->> 'order', '-'), ' ' ORDER BY row_label),
                max(metadata ->> 'post_count')
         FROM archive_row_metadata WHERE archive_group = 'Sunday'" \
        "__show__=- ghost=- late=0 made=0 news=1 tech=1|2"

    # Two copies ending the show at once: the second waits for the first, then finds the name
    # taken (without the lock it would end an empty show of its own).
    psql_as "$db" postgres "INSERT INTO sms (id, content) VALUES (403, 'i')" >/dev/null ||
        die "a post for the last show: $(cat "$tmp/err")"
    first_copy "SELECT end_board_show('Late Show', NULL)"
    expect_row_errors anon <<'EOF'
end: the show another copy is ending, in other case|show_name_taken|SELECT end_board_show(' late SHOW', NULL)
EOF
    wait "$first" || fail "the first copy failed: $(cat "$tmp/first.log")"
    # A show of one post shares its stamp with no other post, but its marker keeps it whole.
    late=$(psql_as "$db" postgres "SELECT archived_at FROM sms WHERE id = 403") ||
        die "reading the last show: $(cat "$tmp/err")"
    expect_row_errors anon <<EOF
restore post: the one post of a show|post_not_restorable|SELECT restore_board_post(403, '$late')
EOF

    # A past show's post brought back: a new live post with its content, at the end of Unsorted;
    # the archived one stays in its show.
    psql_as "$db" postgres "INSERT INTO sms (id, content, location) VALUES (404, 'j', 7.5)" \
        >/dev/null || die "a post for today's board: $(cat "$tmp/err")"
    copy=$(psql_as "$db" anon "SELECT copy_show_post(301)") || die "copying: $(cat "$tmp/err")"
    expect "copy: a new live post in Unsorted, after the last, with the content and type" postgres \
        "SELECT c.id <> o.id, c.content = o.content, c.type IS NOT DISTINCT FROM o.type, c.location,
                c.row_label IS NULL AND c.row_position IS NULL AND c.users IS NULL
                    AND c.archived_at IS NULL AND c.twilio_sid IS NULL,
                o.archived_at IS NOT NULL
         FROM sms c, sms o WHERE c.id = $copy AND o.id = 301" \
        "t|t|t|8|t|t"
    expect_row_errors anon <<'EOF'
copy: a live post|archived_post_missing|SELECT copy_show_post(404)
copy: no such post|archived_post_missing|SELECT copy_show_post(999999)
copy: no post named|archived_post_missing|SELECT copy_show_post(NULL)
EOF

    expect_errors authenticated 42501 <<'EOF'
end_board_show|SELECT end_board_show('Mine', NULL)
copy_show_post|SELECT copy_show_post(301)
EOF
done

echo "schema: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
