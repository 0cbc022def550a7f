/*
 * Brings a SQLite file's tables, columns and indexes up to date. createTypedTables runs the
 * creation statements of the typed tables and lets an error out as an exception, while
 * runAdditiveUpgrades goes through a fixed list of numbered steps, runs those between two version
 * numbers and passes over statements that fail. The steps are SQL text, built once on first use
 * and run in list order, which is not number order. They alter local_products, local_sales,
 * local_sale_items and sync_queue without creating them, so those tables have to exist beforehand.
 * The caller supplies the version numbers; none is stored here.
 */
#include "core/storage/database/schema.h"

#include "core/storage/database/tables.h"

#include <SQLiteCpp/Database.h>

namespace Schema {

namespace {

// Tables and indexes that only the steps create. Typed tables appear here in their "step form"
// (for files made before the table existed): the key declared on the column, no CHECK, and
// strftime('%s','now') for the current-time defaults.
const QString kCustomersStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS customers_table (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
    "name TEXT NOT NULL, phone TEXT NOT NULL, total_debt INTEGER NOT NULL DEFAULT 0, "
    "trust_level TEXT NOT NULL DEFAULT 'unknown', notes TEXT, remote_id TEXT, "
    "sync_status TEXT NOT NULL DEFAULT 'pending_create', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
// sale_id is absent because step 14 adds it. Of the three money columns only amount_paid has a
// default, so an insert must give original_amount and remaining_balance, and a writer that changes
// one has to keep the others in line: SQLite derives none of them.
const QString kCreditTransactionsStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS credit_transactions_table (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
    "customer_id TEXT NOT NULL, employee_id TEXT, original_amount INTEGER NOT NULL, "
    "amount_paid INTEGER NOT NULL DEFAULT 0, remaining_balance INTEGER NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'outstanding', description TEXT, remote_id TEXT, "
    "sync_status TEXT NOT NULL DEFAULT 'pending_create', credit_date INTEGER NOT NULL, settled_at INTEGER, "
    "updated_at INTEGER NOT NULL)");
// A payment row repeats the store and customer of its credit, so payments can be read by either
// without a join. No trigger in the steps carries a payment over to the credit row; the code that
// inserts one must update the credit too.
const QString kCreditPaymentsStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS credit_payments_table (id TEXT PRIMARY KEY NOT NULL, "
    "credit_transaction_id TEXT NOT NULL, store_id TEXT NOT NULL, customer_id TEXT NOT NULL, "
    "collected_by_employee_id TEXT, amount_paid INTEGER NOT NULL, payment_method TEXT NOT NULL DEFAULT 'cash', "
    "notes TEXT, remote_id TEXT, sync_status TEXT NOT NULL DEFAULT 'pending_create', paid_at INTEGER NOT NULL)");
// customer_id may be NULL while customer_name may not, so a row can be made out to someone who has
// no customer record. The two settling columns stay NULL until something settles the row.
const QString kChangeIousStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS change_ious_table (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
    "customer_id TEXT, customer_name TEXT NOT NULL, code TEXT NOT NULL, amount INTEGER NOT NULL, "
    "issued_by_employee_id TEXT, settled_by_employee_id TEXT, status TEXT NOT NULL DEFAULT 'pending', sale_id TEXT, "
    "remote_id TEXT, sync_status TEXT NOT NULL DEFAULT 'pending_create', issued_at INTEGER NOT NULL, "
    "settled_at INTEGER)");
// Unlike the jobs table below, this one has no sync_status and no time columns, so a row cannot
// tell by itself whether or when it was changed on this device.
const QString kServicesStepForm =
    QStringLiteral("CREATE TABLE IF NOT EXISTS local_services (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
                   "name TEXT NOT NULL, description TEXT, price INTEGER NOT NULL DEFAULT 0, duration_minutes INTEGER, "
                   "category TEXT, is_active INTEGER NOT NULL DEFAULT 1)");
// The time defaults need their parentheses because SQLite takes an expression as a default only in
// that form. strftime('%s') gives text, which the column's INTEGER affinity stores as a number.
// The result is unix seconds, such as 1700000000, not the milliseconds that the opening stock
// movements use.
const QString kServiceJobsStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS local_service_jobs (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
    "customer_id TEXT, customer_name TEXT, customer_phone TEXT, label TEXT, status TEXT NOT NULL DEFAULT 'open', "
    "discount_amount INTEGER NOT NULL DEFAULT 0, discount_type TEXT, amount_paid INTEGER NOT NULL DEFAULT 0, "
    "sale_id TEXT, remote_id TEXT, sync_status TEXT NOT NULL DEFAULT 'pending_create', "
    "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
    "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), completed_at INTEGER)");
// Both store_service_id and product_id may be NULL, but item_name may not, so a line can still be
// shown when it points to neither. The unit_id column comes with step 39, which therefore needs
// this table from step 19.
const QString kServiceJobItemsStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS local_service_job_items (id TEXT PRIMARY KEY NOT NULL, job_id TEXT NOT NULL, "
    "item_type TEXT NOT NULL DEFAULT 'service', store_service_id TEXT, product_id TEXT, item_name TEXT NOT NULL, "
    "quantity INTEGER NOT NULL DEFAULT 1, unit_price INTEGER NOT NULL DEFAULT 0, "
    "total_price INTEGER NOT NULL DEFAULT 0, performed_by TEXT)");
// Payments are tied to a job by job_id alone. No table created by the steps declares a foreign
// key, so deleting a job leaves its items and payments behind unless the caller deletes them as
// well.
const QString kServiceJobPaymentsStepForm = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS local_service_job_payments (id TEXT PRIMARY KEY NOT NULL, job_id TEXT NOT NULL, "
    "amount INTEGER NOT NULL, method TEXT NOT NULL DEFAULT 'cash', note TEXT, "
    "paid_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");

// The definition is pasted in as it stands: ("local_products", "min_price INTEGER") gives "ALTER
// TABLE local_products ADD COLUMN min_price INTEGER". SQLite has no IF NOT EXISTS for this, so a
// repeated run fails on the duplicate column and relies on tryExec to carry on. A NOT NULL column
// must bring a constant, non-null default, which rows already stored then take on.
QString addColumn(const char *table, const char *definition)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QLatin1String(table), QLatin1String(definition));
}

// IF NOT EXISTS looks at the index name only. Changing the columns under a name already in use
// leaves older files with the old index, so a changed index needs a new name. The column text is
// not quoted, which lets it hold a list ("store_id, status") or an expression ("trim(remote_id)").
QString index(const char *name, const char *table, const char *columns)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
        .arg(QLatin1String(name), QLatin1String(table), QLatin1String(columns));
}

// With `where` given, the index is partial: only rows that meet the condition are held to be
// unique, and the others may repeat freely. A null `where` covers the whole table. As with
// index(), an existing name is left as it is, even when the condition has changed.
QString uniqueIndex(const char *name, const char *table, const char *columns, const char *where = nullptr)
{
    QString sql = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2(%3)")
                      .arg(QLatin1String(name), QLatin1String(table), QLatin1String(columns));
    if (where)
        sql += QStringLiteral(" WHERE ") + QLatin1String(where);
    return sql;
}

// Every product without any movement receives its opening movement (never uploaded).
const QString kOpeningMovementsSeed = QStringLiteral(
    "INSERT OR IGNORE INTO stock_movements "
    "(id, store_id, product_id, unit_id, delta, reason, ref_id, note, created_at, sync_status) "
    "SELECT 'opening_' || p.id, p.store_id, p.id, NULL, p.quantity, 'opening', NULL, NULL, "
    "CAST(strftime('%s','now') AS INTEGER) * 1000, 'synced' "
    "FROM local_products p WHERE NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.product_id = p.id)");

// Position in this list decides the running order, and the number only decides whether a step is
// run. A step that alters or indexes a table must therefore stand after the one that creates it,
// and within a step the column must come before its index.
QList<Step> buildSteps()
{
    QList<Step> steps;
    steps.append({4, {addColumn("local_products", "image_public_id TEXT")}});
    // On a file that already has these tables the statements do nothing, even if the columns
    // differ. Later columns therefore go into steps of their own, as in 14 and 27, and not into
    // the step forms.
    steps.append({5, {kCustomersStepForm, kCreditTransactionsStepForm, kCreditPaymentsStepForm, kChangeIousStepForm}});
    // Products already stored take the default and read as having a threshold of 5.
    steps.append({6, {addColumn("local_products", "low_stock_threshold INTEGER NOT NULL DEFAULT 5")}});
    // With store_id as the key there is one cached row per store, so saving again has to replace
    // or update that row.
    steps.append({7,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS ai_conversations_cache (store_id TEXT PRIMARY KEY NOT "
                                  "NULL, messages_json TEXT NOT NULL, updated_at INTEGER NOT NULL)")}});
    // The last index is on the table made by step 7, so this step has to stay behind it.
    steps.append({8,
                  {index("idx_local_products_store_id", "local_products", "store_id"),
                   index("idx_local_sales_store_id", "local_sales", "store_id"),
                   index("idx_ai_conversations_updated", "ai_conversations_cache", "updated_at")}});
    // Most of these columns may be NULL, and readers must expect that on older products. is_active
    // defaults to 1 so that products already stored stay active.
    steps.append(
        {9,
         {addColumn("local_products", "global_name_en TEXT"), addColumn("local_products", "global_name_fr TEXT"),
          addColumn("local_products", "image_url TEXT"), addColumn("local_products", "category TEXT"),
          addColumn("local_products", "unit TEXT"), addColumn("local_products", "is_active INTEGER NOT NULL DEFAULT 1"),
          addColumn("local_products", "remote_id TEXT")}});
    steps.append({12, {addColumn("local_products", "min_price INTEGER")}});
    steps.append({11, {addColumn("local_products", "global_product_id TEXT")}});
    // Apart from sync_status, these columns repeat those of steps 4, 6 and 9. For a file numbered
    // 9 those steps are skipped, and this one supplies whichever columns it lacks. The ones
    // already there fail as duplicates without stopping sync_status from being added, with
    // 'synced' for the rows already stored.
    steps.append({10,
                  {addColumn("local_products", "image_public_id TEXT"),
                   addColumn("local_products", "sync_status TEXT NOT NULL DEFAULT 'synced'"),
                   addColumn("local_products", "low_stock_threshold INTEGER NOT NULL DEFAULT 5"),
                   addColumn("local_products", "category TEXT"), addColumn("local_products", "unit TEXT"),
                   addColumn("local_products", "image_url TEXT"),
                   addColumn("local_products", "is_active INTEGER NOT NULL DEFAULT 1"),
                   addColumn("local_products", "remote_id TEXT"), addColumn("local_products", "global_name_en TEXT"),
                   addColumn("local_products", "global_name_fr TEXT")}});
    // The column must come first, since an index on a missing column fails. Credits stored earlier
    // keep a NULL sale_id and are not found by a lookup on the sale.
    steps.append({14,
                  {addColumn("credit_transactions_table", "sale_id TEXT"),
                   index("idx_credit_transactions_sale_id", "credit_transactions_table", "sale_id")}});
    steps.append({15, {addColumn("local_sales", "customer_name TEXT")}});
    // Lines stored before this step become 'product' lines through the default, one of the types
    // that recordLocalSale accepts.
    steps.append({16,
                  {addColumn("local_sale_items", "store_service_id TEXT"),
                   addColumn("local_sale_items", "item_type TEXT NOT NULL DEFAULT 'product'")}});
    steps.append({17, {addColumn("local_products", "expiry_date TEXT")}});
    steps.append({18, {kServicesStepForm}});
    steps.append({19,
                  {addColumn("local_sale_items", "performed_by TEXT"), kServiceJobsStepForm, kServiceJobItemsStepForm,
                   kServiceJobPaymentsStepForm}});
    // The default of 1 keeps older products counting stock, so sellableProducts goes on leaving
    // them out once their quantity is below 1.
    steps.append({20, {addColumn("local_products", "tracks_stock INTEGER NOT NULL DEFAULT 1")}});
    steps.append({21, {addColumn("local_products", "deleted_at INTEGER")}});
    // Standing here, this step runs after 14 to 21: a file numbered 12 gets those first and then
    // 13. That works because no other step touches sale_refunds_table. Both indexes are plain, so
    // the table itself accepts several rows for one sale; refusing a second refund is up to
    // insertSaleRefund.
    steps.append({13,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS sale_refunds_table (id TEXT PRIMARY KEY NOT NULL, "
                                  "sale_id TEXT NOT NULL, store_id TEXT NOT NULL, refunded_by_employee_id TEXT, "
                                  "amount INTEGER NOT NULL, reason TEXT, is_full_refund INTEGER NOT NULL DEFAULT 1, "
                                  "restock INTEGER NOT NULL DEFAULT 1, remote_id TEXT, "
                                  "sync_status TEXT NOT NULL DEFAULT 'pending_create', refunded_at INTEGER NOT NULL)"),
                   index("idx_sale_refunds_store", "sale_refunds_table", "store_id"),
                   index("idx_sale_refunds_sale", "sale_refunds_table", "sale_id")}});
    // A template may have a NULL store_id, and an equality test on a store does not match such
    // rows. product_attributes is keyed by product_id, so each product has at most one row and its
    // attributes are kept together as JSON.
    steps.append(
        {22,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS category_templates (id TEXT PRIMARY KEY NOT NULL, store_id TEXT, "
                         "name_en TEXT NOT NULL, name_fr TEXT, template_json TEXT NOT NULL, "
                         "is_built_in INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_create', created_at INTEGER NOT NULL, "
                         "updated_at INTEGER NOT NULL)"),
          index("idx_category_templates_store", "category_templates", "store_id"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS product_attributes (product_id TEXT PRIMARY KEY NOT NULL, "
                         "store_id TEXT NOT NULL, category_id TEXT, attributes_json TEXT NOT NULL, "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_create', updated_at INTEGER NOT NULL)"),
          index("idx_product_attributes_store", "product_attributes", "store_id"),
          index("idx_product_attributes_category", "product_attributes", "category_id")}});
    // The partial unique index allows one 'in_stock' unit per store and IMEI. Once that unit has
    // another status, the same IMEI can be added again as a new row, but setting the old row back
    // to 'in_stock' then fails. device_passports is stricter: its key is the IMEI alone, so a file
    // holds one passport per device, whatever the store.
    steps.append(
        {23,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS product_units (id TEXT PRIMARY KEY NOT NULL, "
                         "product_id TEXT NOT NULL, store_id TEXT NOT NULL, imei TEXT, variant_key TEXT, "
                         "variant_label TEXT, cost_price INTEGER NOT NULL DEFAULT 0, "
                         "selling_price INTEGER NOT NULL DEFAULT 0, attributes_json TEXT NOT NULL DEFAULT '{}', "
                         "status TEXT NOT NULL DEFAULT 'in_stock', sold_sale_id TEXT, acquired_from TEXT, note TEXT, "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_create', created_at INTEGER NOT NULL, "
                         "updated_at INTEGER NOT NULL)"),
          index("idx_product_units_product", "product_units", "product_id"),
          index("idx_product_units_store_status", "product_units", "store_id, status"),
          uniqueIndex("idx_product_units_imei_live", "product_units", "store_id, imei",
                      "imei IS NOT NULL AND status = 'in_stock'"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS device_passports (imei TEXT PRIMARY KEY NOT NULL, "
                         "store_id TEXT NOT NULL, unit_id TEXT, product_id TEXT, model TEXT, variant_label TEXT, "
                         "sold_by_store_id TEXT, sold_by_store_name TEXT, sale_id TEXT, sale_date INTEGER, "
                         "owner_customer_id TEXT, owner_name TEXT, owner_phone TEXT, "
                         "warranty_months INTEGER NOT NULL DEFAULT 0, warranty_until INTEGER, "
                         "warranty_source TEXT NOT NULL DEFAULT 'none', status TEXT NOT NULL DEFAULT 'active', "
                         "origin TEXT NOT NULL DEFAULT 'in_network', external_receipt_note TEXT, "
                         "condition_json TEXT NOT NULL DEFAULT '{}', history_json TEXT NOT NULL DEFAULT '[]', "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_create', created_at INTEGER NOT NULL, "
                         "updated_at INTEGER NOT NULL)"),
          index("idx_passports_owner_phone", "device_passports", "owner_phone"),
          index("idx_passports_sale", "device_passports", "sale_id"),
          index("idx_passports_status", "device_passports", "store_id, status"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS swap_transactions (id TEXT PRIMARY KEY NOT NULL, "
                         "store_id TEXT NOT NULL, swap_type TEXT NOT NULL, incoming_imei TEXT, incoming_unit_id TEXT, "
                         "incoming_value INTEGER NOT NULL DEFAULT 0, outgoing_imei TEXT, outgoing_unit_id TEXT, "
                         "outgoing_price INTEGER NOT NULL DEFAULT 0, cash_difference INTEGER NOT NULL DEFAULT 0, "
                         "direction TEXT NOT NULL DEFAULT 'even', payment_method TEXT, customer_id TEXT, "
                         "customer_name TEXT, customer_phone TEXT, valuation_json TEXT NOT NULL DEFAULT '{}', "
                         "note TEXT, sync_status TEXT NOT NULL DEFAULT 'pending_create', "
                         "created_at INTEGER NOT NULL)"),
          index("idx_swaps_store", "swap_transactions", "store_id, created_at")}});
    // The drain index uses status and next_retry_at, which no step adds, so sync_queue must
    // already have them. The two-part key of sync_cursors gives each store one cursor per
    // collection.
    steps.append(
        {24,
         {addColumn("sync_queue", "started_at INTEGER"), addColumn("sync_queue", "last_error TEXT"),
          addColumn("sync_queue", "last_status_code INTEGER"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS sync_dead_letter (id TEXT PRIMARY KEY NOT NULL, "
                         "entity_type TEXT NOT NULL, operation TEXT NOT NULL, local_id TEXT NOT NULL, store_id TEXT, "
                         "payload TEXT NOT NULL, error TEXT, status_code INTEGER, failed_at INTEGER NOT NULL)"),
          index("idx_dead_letter_store", "sync_dead_letter", "store_id, failed_at"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS sync_cursors (store_id TEXT NOT NULL, collection TEXT NOT NULL, "
                         "cursor TEXT, synced_through INTEGER, updated_at INTEGER NOT NULL, "
                         "PRIMARY KEY (store_id, collection))"),
          index("idx_sync_queue_drain", "sync_queue", "status, next_retry_at")}});
    steps.append({25,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS receipt_templates (store_id TEXT PRIMARY KEY NOT NULL, "
                                  "template_json TEXT NOT NULL, sync_status TEXT NOT NULL DEFAULT 'pending_create', "
                                  "updated_at INTEGER NOT NULL)")}});
    // Sales stored before this step count as 'cash' in the takings per payment method, because the
    // default fills their payment_method.
    steps.append({26,
                  {addColumn("local_sales", "payment_method TEXT NOT NULL DEFAULT 'cash'"),
                   addColumn("local_sales", "payment_note TEXT")}});
    steps.append({27,
                  {addColumn("customers_table", "email TEXT"), addColumn("customers_table", "address TEXT"),
                   addColumn("customers_table", "birthday TEXT")}});
    // The seed comes last because it writes to the table created above it. A product p1 with
    // quantity 12 gets the movement 'opening_p1' with delta 12, timed in milliseconds (1700000000
    // becomes 1700000000000). On a repeated run NOT EXISTS passes over products that have any
    // movement, and the fixed id with OR IGNORE prevents a second opening row. The unique index
    // does not cover these rows, since their ref_id is NULL.
    steps.append(
        {28,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS stock_movements (id TEXT PRIMARY KEY NOT NULL, "
                         "store_id TEXT NOT NULL, product_id TEXT NOT NULL, unit_id TEXT, delta INTEGER NOT NULL, "
                         "reason TEXT NOT NULL, ref_id TEXT, note TEXT, created_at INTEGER NOT NULL, "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_create')"),
          index("idx_stock_movements_product", "stock_movements", "product_id, created_at"),
          index("idx_stock_movements_store", "stock_movements", "store_id, created_at"),
          uniqueIndex("idx_stock_movements_dedupe", "stock_movements", "product_id, reason, ref_id, unit_id",
                      "ref_id IS NOT NULL"),
          kOpeningMovementsSeed}});
    steps.append(
        {29,
         {addColumn("swap_transactions", "customer_cni TEXT"), addColumn("swap_transactions", "customer_cni_name TEXT"),
          addColumn("swap_transactions", "imei_check_note TEXT")}});
    // The unique index allows one waiting upload per product, field and slot. Queuing another
    // photo for the same slot must replace the waiting row, or the insert fails.
    steps.append({30,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS pending_photo_uploads (id TEXT PRIMARY KEY NOT NULL, "
                                  "store_id TEXT NOT NULL, product_id TEXT NOT NULL, field_key TEXT NOT NULL, "
                                  "slot TEXT NOT NULL, local_path TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
                                  "created_at INTEGER NOT NULL)"),
                   uniqueIndex("idx_pending_photo_slot", "pending_photo_uploads", "product_id, field_key, slot")}});
    steps.append({31, {addColumn("local_sales", "below_min_amount INTEGER NOT NULL DEFAULT 0")}});
    steps.append({32, {addColumn("pending_photo_uploads", "unit_id TEXT")}});
    // Invoice numbers are unique within a store, so two stores may both use the same number. The
    // customer's name, phone and address are stored on the invoice itself, and customer_id may be
    // NULL; customerPurchases matches such unassigned invoices by name.
    steps.append(
        {33,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS invoices (id TEXT PRIMARY KEY NOT NULL, store_id TEXT NOT NULL, "
                         "number TEXT NOT NULL, customer_id TEXT, customer_name TEXT, customer_phone TEXT, "
                         "customer_address TEXT, subtotal INTEGER NOT NULL DEFAULT 0, "
                         "discount_amount INTEGER NOT NULL DEFAULT 0, tax_amount INTEGER NOT NULL DEFAULT 0, "
                         "grand_total INTEGER NOT NULL DEFAULT 0, payment_method TEXT NOT NULL DEFAULT 'cash', "
                         "status TEXT NOT NULL DEFAULT 'unpaid', notes TEXT, due_date INTEGER, sale_id TEXT, "
                         "issued_by TEXT, remote_id TEXT, sync_status TEXT NOT NULL DEFAULT 'pending_create', "
                         "issued_at INTEGER NOT NULL, settled_at INTEGER, cancelled_at INTEGER, "
                         "updated_at INTEGER NOT NULL)"),
          uniqueIndex("idx_invoice_number", "invoices", "store_id, number"),
          index("idx_invoice_status", "invoices", "store_id, status"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS invoice_items (id TEXT PRIMARY KEY NOT NULL, "
                         "invoice_id TEXT NOT NULL, product_id TEXT, item_name TEXT NOT NULL, "
                         "quantity INTEGER NOT NULL DEFAULT 1, unit_price INTEGER NOT NULL DEFAULT 0, "
                         "total_price INTEGER NOT NULL DEFAULT 0)"),
          index("idx_invoice_items_invoice", "invoice_items", "invoice_id"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS invoice_payment_details (store_id TEXT PRIMARY KEY NOT NULL, "
                         "details_json TEXT NOT NULL DEFAULT '{}', "
                         "sync_status TEXT NOT NULL DEFAULT 'pending_update', updated_at INTEGER NOT NULL)")}});
    // Invoice lines from before this step keep a NULL unit_id, the same as lines that name no
    // unit.
    steps.append(
        {34,
         {addColumn("invoice_items", "unit_id TEXT"), index("idx_invoice_items_unit", "invoice_items", "unit_id")}});
    // The JSON columns default to '[]' or '{}' rather than to empty text, so a reader can parse a
    // row whose writer left them out. The amounts and counts have no default: NULL there is
    // distinct from 0.
    steps.append(
        {35,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS voice_drafts (id TEXT PRIMARY KEY NOT NULL, "
                         "store_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'recorded', "
                         "transcript TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT 'mixed', "
                         "unparsed_json TEXT NOT NULL DEFAULT '[]', audio_path TEXT, "
                         "audio_seconds INTEGER NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0, "
                         "last_error TEXT, recorded_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)"),
          index("idx_voice_drafts_store", "voice_drafts", "store_id, status"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS voice_draft_lines (id TEXT PRIMARY KEY NOT NULL, "
                         "draft_id TEXT NOT NULL, raw_phrase TEXT NOT NULL DEFAULT '', product_name TEXT NOT NULL, "
                         "brand_hint TEXT, intent TEXT NOT NULL DEFAULT 'new_product', purchase_unit TEXT, "
                         "purchase_quantity INTEGER, units_per_purchase_unit INTEGER, selling_unit TEXT, "
                         "purchase_unit_cost_xaf INTEGER, selling_unit_price_xaf INTEGER, heard_amount_xaf INTEGER, "
                         "counted_units INTEGER, system_units INTEGER, confidence REAL NOT NULL DEFAULT 0, "
                         "matched_product_id TEXT, candidates_json TEXT NOT NULL DEFAULT '[]', "
                         "resolved_json TEXT NOT NULL DEFAULT '[]', status TEXT NOT NULL DEFAULT 'pending', "
                         "confirmed_at INTEGER, confirmed_by TEXT, proposed_json TEXT NOT NULL DEFAULT '{}')"),
          index("idx_voice_lines_draft", "voice_draft_lines", "draft_id")}});
    // Older invoices keep a NULL currency, which readers have to handle.
    steps.append({36, {addColumn("invoices", "currency TEXT")}});
    // The opening seed runs in step 28, before this column exists, so it cannot name created_by,
    // and opening movements carry NULL there.
    steps.append({37, {addColumn("stock_movements", "created_by TEXT")}});
    // SQLite uses the last index only for queries that write the same expression, trim(remote_id);
    // a condition on plain remote_id does not use it. In idx_local_sales_store_recorded the store
    // comes first, so one store's sales within a time range form a single stretch of the index.
    steps.append({38,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS store_members (id TEXT PRIMARY KEY NOT NULL, "
                                  "store_id TEXT NOT NULL, full_name TEXT, email TEXT, "
                                  "role TEXT NOT NULL DEFAULT 'salesperson', status TEXT NOT NULL DEFAULT 'active', "
                                  "salesperson_code TEXT, commission_rate REAL NOT NULL DEFAULT 0, "
                                  "cached_at INTEGER NOT NULL)"),
                   index("idx_store_members_store", "store_members", "store_id"),
                   // The day's and the week's sales of a store, the other rows of one sale (by
                   // its trimmed remote id) and the lines of one sale are read by index.
                   index("idx_local_sales_store_recorded", "local_sales", "store_id, recorded_at"),
                   index("idx_local_sale_items_sale", "local_sale_items", "sale_id"),
                   index("idx_local_sales_remote_key", "local_sales", "trim(remote_id)")}});
    // The number a sale's first receipt was printed under, kept for every later copy and
    // for finding the sale again by it. A job line of a phone tracked piece by piece names the
    // piece it takes (read and written by JobLineUnits).
    steps.append({39,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS sale_receipt_numbers (sale_id TEXT PRIMARY KEY NOT NULL, "
                                  "store_id TEXT NOT NULL, receipt_number TEXT NOT NULL, issued_at INTEGER NOT NULL)"),
                   index("idx_sale_receipt_numbers_store", "sale_receipt_numbers", "store_id, receipt_number"),
                   addColumn("local_service_job_items", "unit_id TEXT"),
                   // The product list's first cards, a store's newest updates, are read by index
                   // (every step runs again at a process's first open: older files get it too).
                   index("idx_local_products_store_updated", "local_products", "store_id, updated_at"),
                   // The change already queued for a record is found by its type and local id: a
                   // sale's stock movements ask once each, and a spell offline grows the queue.
                   index("idx_sync_queue_entity", "sync_queue", "entity_type, local_id")}});
    return steps;
}

} // namespace

// The list is shared and lives until the process ends. It is not sorted by number, so callers must
// not stop early or search it as if it were.
const QList<Step> &additiveSteps()
{
    // Built at the first call, and by one thread only even if several arrive together. The first
    // call must not come from another file's static initialiser, because the QString constants
    // above might not be set up by then.
    static const QList<Step> steps = buildSteps();
    return steps;
}

// Runs the steps above `from` and up to and including `upTo`: 36 and 39 run 37, 38 and 39, while
// equal numbers run nothing. It neither opens a transaction nor records the version reached; both
// are left to the caller.
void runAdditiveUpgrades(SQLite::Database &db, int from, int upTo)
{
    for (const Step &step : additiveSteps()) {
        // This has to be `continue` and not `break`, because a smaller number can follow a larger
        // one. Going from 12 to 13, the loop meets 14 to 21 before it reaches 13.
        if (step.number <= from || step.number > upTo)
            continue;
        // tryExec returns an error code instead of throwing, and the code is not read here, so the
        // remaining statements run whatever happened to this one. A statement must therefore make
        // sense even if the one before it had no effect.
        for (const QString &statement : step.statements) {
            // Each statement stands alone: "duplicate column" and the like are expected on files
            // that already have what the statement adds.
            db.tryExec(statement.toStdString());
        }
    }
}

// Here exec throws SQLite::Exception at the first statement that fails. The tables after it are
// then not created, and those before it stay unless the caller has a transaction open to roll
// back.
void createTypedTables(SQLite::Database &db)
{
    for (const QString &statement : typedTableCreateStatements())
        db.exec(statement.toStdString());
}

} // namespace Schema
