/*
 * Expands each column list through a set of small generator macros, so that position N means the
 * same column in the row struct, the companion, the column descriptions and the member-pointer
 * tuples. A Spec type gathers these pieces for one table, and GeneratedTable<Spec> is the handle
 * built on it. Data comes into a row from JSON, a result row or a stepped statement, and goes back
 * out as a column map, JSON or text. The order of a column list is therefore a contract: moving an
 * entry also moves struct members and the positions that fromReader expects.
 */
#pragma once

// The fifteen typed tables of the local database. Each table is declared once, column by
// column, in a column list below; the row type, the update set ("companion"), the table
// handle and the column descriptions are generated from that list, and all behaviour
// (column maps, insert check, row reader, JSON, text forms, equality, hashing) is generic.
//
// Column list entry: C(field, "sql_name", Kind, nullable, SQL default or nullptr, inUpdateMap)

#include "core/storage/database/tables_core.h"

#include <QByteArray>
#include <QJsonObject>
#include <array>
#include <tuple>

// A forward declaration is enough because fromReader takes the reader by const reference and has
// no body here. Code that builds or uses a RowReader needs its full definition as well.
class RowReader;

// ---- column lists ---------------------------------------------------------------------

#define KIVO_COLUMNS_LOCAL_PRODUCTS(C)                                                                                 \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(globalProductId, "global_product_id", Text, true, nullptr, true)                                                 \
    C(customName, "custom_name", Text, true, nullptr, true)                                                            \
    C(minPrice, "min_price", Integer, true, nullptr, true)                                                             \
    C(costPrice, "cost_price", Integer, false, nullptr, true)                                                          \
    C(sellingPrice, "selling_price", Integer, false, nullptr, true)                                                    \
    C(quantity, "quantity", Integer, false, nullptr, true)                                                             \
    C(lowStockThreshold, "low_stock_threshold", Integer, false, "5", true)                                             \
    C(tracksStock, "tracks_stock", Boolean, false, "1", true)                                                          \
    C(category, "category", Text, true, nullptr, true)                                                                 \
    C(unit, "unit", Text, true, nullptr, true)                                                                         \
    C(globalNameEn, "global_name_en", Text, true, nullptr, false)                                                      \
    C(globalNameFr, "global_name_fr", Text, true, nullptr, false)                                                      \
    C(imageUrl, "image_url", Text, true, nullptr, true)                                                                \
    C(imagePublicId, "image_public_id", Text, true, nullptr, true)                                                     \
    C(expiryDate, "expiry_date", Text, true, nullptr, true)                                                            \
    C(isActive, "is_active", Boolean, false, "1", true)                                                                \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'synced'", true)                                                        \
    C(deletedAt, "deleted_at", DateTime, true, nullptr, true)                                                          \
    C(createdAt, "created_at", DateTime, false, KIVO_SQL_NOW, true)                                                    \
    C(updatedAt, "updated_at", DateTime, false, KIVO_SQL_NOW, true)

// An insert has to supply id, storeId and name; price and isActive have SQL defaults and the other
// three columns are nullable. Those defaults apply when an insert leaves the column out, not when
// a row struct is created: a default-constructed LocalService has isActive false, and its
// toColumns() writes that false because non-null columns are always mapped, so the SQL default of
// 1 never comes into play. There is no sync status, remote id or timestamp column here, so code
// shared with products or sales cannot count on those fields.
#define KIVO_COLUMNS_LOCAL_SERVICES(C)                                                                                 \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(name, "name", Text, false, nullptr, true)                                                                        \
    C(description, "description", Text, true, nullptr, true)                                                           \
    C(price, "price", Integer, false, "0", true)                                                                       \
    C(durationMinutes, "duration_minutes", Integer, true, nullptr, true)                                               \
    C(category, "category", Text, true, nullptr, true)                                                                 \
    C(isActive, "is_active", Boolean, false, "1", true)

// The subtotal and the grand total have no default and must both be supplied, while discountAmount
// and belowMinAmount fall back to 0; the list declares storage and computes none of these amounts.
// In "'cash'" the inner single quotes belong to the SQL text and make it a string literal, whereas
// "0" is a bare number. The 14 entries matter to a join: if a statement selects the sale columns
// first and the item columns after them, LocalSale reads with first = 0 and LocalSaleItem with
// first = 14.
#define KIVO_COLUMNS_LOCAL_SALES(C)                                                                                    \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(salespersonId, "salesperson_id", Text, true, nullptr, true)                                                      \
    C(subtotal, "subtotal", Integer, false, nullptr, true)                                                             \
    C(discountAmount, "discount_amount", Integer, false, "0", true)                                                    \
    C(discountType, "discount_type", Text, true, nullptr, true)                                                        \
    C(grandTotal, "grand_total", Integer, false, nullptr, true)                                                        \
    C(customerName, "customer_name", Text, true, nullptr, true)                                                        \
    C(paymentMethod, "payment_method", Text, false, "'cash'", true)                                                    \
    C(paymentNote, "payment_note", Text, true, nullptr, true)                                                          \
    C(belowMinAmount, "below_min_amount", Integer, false, "0", true)                                                   \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(recordedAt, "recorded_at", DateTime, false, KIVO_SQL_NOW, true)

// One row belongs to a sale through saleId and carries its own productName, unitPrice and
// costPrice, so it can be read without looking up the product. Although itemType can hold
// something other than its default 'product' and storeServiceId is nullable, productId is not
// nullable, so a row for a service still has to put some text there. This differs from the service
// job items, where productId may be null. An insert that omits costPrice records 0.
#define KIVO_COLUMNS_LOCAL_SALE_ITEMS(C)                                                                               \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(saleId, "sale_id", Text, false, nullptr, true)                                                                   \
    C(productId, "product_id", Text, false, nullptr, true)                                                             \
    C(productName, "product_name", Text, false, nullptr, true)                                                         \
    C(quantity, "quantity", Integer, false, nullptr, true)                                                             \
    C(unitPrice, "unit_price", Integer, false, nullptr, true)                                                          \
    C(costPrice, "cost_price", Integer, false, "0", true)                                                              \
    C(totalPrice, "total_price", Integer, false, nullptr, true)                                                        \
    C(storeServiceId, "store_service_id", Text, true, nullptr, true)                                                   \
    C(itemType, "item_type", Text, false, "'product'", true)                                                           \
    C(performedBy, "performed_by", Text, true, nullptr, true)

// A worked case for toColumns(): of the 9 columns, description and remoteId are nullable. With
// both empty the map holds 7 entries, so an insert leaves the two columns out; with nullToAbsent
// set to false it holds all 9 and the two are there as nulls. The difference matters in an update,
// where a column left out keeps its stored value and a null overwrites it. The expense date and
// the creation time are separate columns that both default to the current time.
#define KIVO_COLUMNS_LOCAL_EXPENSES(C)                                                                                 \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(category, "category", Text, false, nullptr, true)                                                                \
    C(description, "description", Text, true, nullptr, true)                                                           \
    C(amount, "amount", Integer, false, nullptr, true)                                                                 \
    C(expenseDate, "expense_date", DateTime, false, KIVO_SQL_NOW, true)                                                \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(createdAt, "created_at", DateTime, false, KIVO_SQL_NOW, true)

// A new entry needs id, entityType, operation, localId and payload; the rest can be left to SQL,
// giving status 'pending', 0 attempts, a limit of 5 and the current time, with nextRetryAt null.
// The operation and entity type are plain text, so the schema kind does not restrict them to a
// fixed set of words. maxAttempts is marked false for the update map, while attempts and
// nextRetryAt, which sit beside it, are marked true.
#define KIVO_COLUMNS_SYNC_QUEUE(C)                                                                                     \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(entityType, "entity_type", Text, false, nullptr, true)                                                           \
    C(operation, "operation", Text, false, nullptr, true)                                                              \
    C(localId, "local_id", Text, false, nullptr, true)                                                                 \
    C(payload, "payload", Text, false, nullptr, true)                                                                  \
    C(status, "status", Text, false, "'pending'", true)                                                                \
    C(attempts, "attempts", Integer, false, "0", true)                                                                 \
    C(maxAttempts, "max_attempts", Integer, false, "5", false)                                                         \
    C(createdAt, "created_at", DateTime, false, KIVO_SQL_NOW, true)                                                    \
    C(nextRetryAt, "next_retry_at", DateTime, true, nullptr, true)

// Each row stores a change amount and a reason, not a resulting quantity, and both are required
// along with id and productId. The row has no store id, so finding the store means going through
// the product. It also has a sync status but no remote id, unlike sales and expenses, so there is
// no column here to keep an identifier assigned elsewhere.
#define KIVO_COLUMNS_STOCK_HISTORY(C)                                                                                  \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(productId, "product_id", Text, false, nullptr, true)                                                             \
    C(changeAmount, "change_amount", Integer, false, nullptr, true)                                                    \
    C(reason, "reason", Text, false, nullptr, true)                                                                    \
    C(note, "note", Text, true, nullptr, true)                                                                         \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(recordedAt, "recorded_at", DateTime, false, KIVO_SQL_NOW, true)

// The items are kept as JSON text inside the row instead of in a child table, so they cannot be
// queried as columns and must be parsed before use. Several rules differ from the local sales
// list: salespersonId is required here but nullable there, createdAt has no SQL default and must
// be given by the writer, and sync progress is a boolean that starts at 0 instead of a status
// text.
#define KIVO_COLUMNS_PENDING_SALES(C)                                                                                  \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(salespersonId, "salesperson_id", Text, false, nullptr, true)                                                     \
    C(itemsJson, "items_json", Text, false, nullptr, true)                                                             \
    C(discountAmount, "discount_amount", Integer, false, "0", true)                                                    \
    C(discountType, "discount_type", Text, true, nullptr, true)                                                        \
    C(totalAmount, "total_amount", Integer, false, nullptr, true)                                                      \
    C(createdAt, "created_at", DateTime, false, nullptr, true)                                                         \
    C(synced, "synced", Boolean, false, "0", true)

// Both createdAt and updatedAt are required and have no SQL default, so an insert that omits them
// has nothing to fall back on; products, by contrast, let SQL fill in the current time. The
// birthday is declared as Text, not DateTime, so it is handled as a string and gets none of the
// date-time treatment, such as comparison by instant. The phone is required although email and
// address are nullable. A new customer starts with a debt of 0 and the trust level 'unknown'.
#define KIVO_COLUMNS_CUSTOMERS(C)                                                                                      \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(name, "name", Text, false, nullptr, true)                                                                        \
    C(phone, "phone", Text, false, nullptr, true)                                                                      \
    C(totalDebt, "total_debt", Integer, false, "0", true)                                                              \
    C(trustLevel, "trust_level", Text, false, "'unknown'", true)                                                       \
    C(notes, "notes", Text, true, nullptr, true)                                                                       \
    C(email, "email", Text, true, nullptr, true)                                                                       \
    C(address, "address", Text, true, nullptr, true)                                                                   \
    C(birthday, "birthday", Text, true, nullptr, true)                                                                 \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(createdAt, "created_at", DateTime, false, nullptr, true)                                                         \
    C(updatedAt, "updated_at", DateTime, false, nullptr, true)

// originalAmount and remainingBalance must both be supplied, while amountPaid falls back to 0 and
// status to 'outstanding'. The three amounts are independent columns as far as this list goes, so
// a writer that changes the paid amount has to write the matching balance and status itself.
// employeeId and description are marked false for the update map but still have companion members.
// creditDate and updatedAt need explicit values, and settledAt may stay null.
#define KIVO_COLUMNS_CREDIT_TRANSACTIONS(C)                                                                            \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(customerId, "customer_id", Text, false, nullptr, true)                                                           \
    C(employeeId, "employee_id", Text, true, nullptr, false)                                                           \
    C(originalAmount, "original_amount", Integer, false, nullptr, true)                                                \
    C(amountPaid, "amount_paid", Integer, false, "0", true)                                                            \
    C(remainingBalance, "remaining_balance", Integer, false, nullptr, true)                                            \
    C(status, "status", Text, false, "'outstanding'", true)                                                            \
    C(description, "description", Text, true, nullptr, false)                                                          \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(creditDate, "credit_date", DateTime, false, nullptr, true)                                                       \
    C(settledAt, "settled_at", DateTime, true, nullptr, true)                                                          \
    C(updatedAt, "updated_at", DateTime, false, nullptr, true)

// The amountPaid here has no default and must be given, unlike the column of the same name in the
// credit transactions list, which starts at 0: that one sits on the credit, this one on a single
// payment. The store and customer ids are repeated beside creditTransactionId, so payments can be
// filtered by either without a join, and the writer has to keep them in line with the credit.
// paidAt has no SQL default either.
#define KIVO_COLUMNS_CREDIT_PAYMENTS(C)                                                                                \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(creditTransactionId, "credit_transaction_id", Text, false, nullptr, true)                                        \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(customerId, "customer_id", Text, false, nullptr, true)                                                           \
    C(collectedByEmployeeId, "collected_by_employee_id", Text, true, nullptr, true)                                    \
    C(amountPaid, "amount_paid", Integer, false, nullptr, true)                                                        \
    C(paymentMethod, "payment_method", Text, false, "'cash'", true)                                                    \
    C(notes, "notes", Text, true, nullptr, true)                                                                       \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(paidAt, "paid_at", DateTime, false, nullptr, true)

// customerId is nullable but customerName is not, so a row can name a person who has no customer
// record, yet can never be without a name. Issue and settlement have separate employee and time
// columns: issuedAt is required, while both employee ids and settledAt may be null. A row inserted
// with the defaults has the status 'pending'; filling in settledAt does not change that status by
// itself, so the two have to be written together.
#define KIVO_COLUMNS_CHANGE_IOUS(C)                                                                                    \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(customerId, "customer_id", Text, true, nullptr, true)                                                            \
    C(customerName, "customer_name", Text, false, nullptr, true)                                                       \
    C(code, "code", Text, false, nullptr, true)                                                                        \
    C(amount, "amount", Integer, false, nullptr, true)                                                                 \
    C(issuedByEmployeeId, "issued_by_employee_id", Text, true, nullptr, true)                                          \
    C(settledByEmployeeId, "settled_by_employee_id", Text, true, nullptr, true)                                        \
    C(status, "status", Text, false, "'pending'", true)                                                                \
    C(saleId, "sale_id", Text, true, nullptr, true)                                                                    \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(issuedAt, "issued_at", DateTime, false, nullptr, true)                                                           \
    C(settledAt, "settled_at", DateTime, true, nullptr, true)

// An insert can succeed with id and storeId alone: status becomes 'open', the discount and the
// paid amount 0, and both timestamps the current time. Customer id, name, phone and label are all
// nullable, so display code has to cope with a job that has none of them. saleId and completedAt
// are nullable too, which allows a job to exist before either is known. The updatedAt default
// applies at insert time; a later update has to write a new value itself.
#define KIVO_COLUMNS_SERVICE_JOBS(C)                                                                                   \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(storeId, "store_id", Text, false, nullptr, true)                                                                 \
    C(customerId, "customer_id", Text, true, nullptr, true)                                                            \
    C(customerName, "customer_name", Text, true, nullptr, true)                                                        \
    C(customerPhone, "customer_phone", Text, true, nullptr, true)                                                      \
    C(label, "label", Text, true, nullptr, true)                                                                       \
    C(status, "status", Text, false, "'open'", true)                                                                   \
    C(discountAmount, "discount_amount", Integer, false, "0", true)                                                    \
    C(discountType, "discount_type", Text, true, nullptr, true)                                                        \
    C(amountPaid, "amount_paid", Integer, false, "0", true)                                                            \
    C(saleId, "sale_id", Text, true, nullptr, true)                                                                    \
    C(remoteId, "remote_id", Text, true, nullptr, true)                                                                \
    C(syncStatus, "sync_status", Text, false, "'pending_create'", true)                                                \
    C(createdAt, "created_at", DateTime, false, KIVO_SQL_NOW, true)                                                    \
    C(updatedAt, "updated_at", DateTime, false, KIVO_SQL_NOW, true)                                                    \
    C(completedAt, "completed_at", DateTime, true, nullptr, true)

// Products and services share this table, so productId and storeServiceId are both nullable and
// itemType, by default 'service', tells them apart; the sale items default to 'product' instead.
// itemName is required because neither id has to be present to look a name up. Leaving out the
// numbers gives a quantity of 1 with unit and total prices of 0. The total is stored, not derived,
// so changing the quantity or the unit price means writing totalPrice again.
#define KIVO_COLUMNS_SERVICE_JOB_ITEMS(C)                                                                              \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(jobId, "job_id", Text, false, nullptr, true)                                                                     \
    C(itemType, "item_type", Text, false, "'service'", true)                                                           \
    C(storeServiceId, "store_service_id", Text, true, nullptr, true)                                                   \
    C(productId, "product_id", Text, true, nullptr, true)                                                              \
    C(itemName, "item_name", Text, false, nullptr, true)                                                               \
    C(quantity, "quantity", Integer, false, "1", true)                                                                 \
    C(unitPrice, "unit_price", Integer, false, "0", true)                                                              \
    C(totalPrice, "total_price", Integer, false, "0", true)                                                            \
    C(performedBy, "performed_by", Text, true, nullptr, true)

// A payment hangs on its job through jobId and carries no store id, remote id or sync status of
// its own, unlike the credit payments. id, jobId and amount must be supplied; method falls back to
// 'cash' and paidAt to the current time. The job row has a separate amountPaid column, and nothing
// in these lists links the two, so code that adds a payment has to deal with that figure
// separately.
#define KIVO_COLUMNS_SERVICE_JOB_PAYMENTS(C)                                                                           \
    C(id, "id", Text, false, nullptr, true)                                                                            \
    C(jobId, "job_id", Text, false, nullptr, true)                                                                     \
    C(amount, "amount", Integer, false, nullptr, true)                                                                 \
    C(method, "method", Text, false, "'cash'", true)                                                                   \
    C(note, "note", Text, true, nullptr, true)                                                                         \
    C(paidAt, "paid_at", DateTime, false, KIVO_SQL_NOW, true)

// ---- generators -----------------------------------------------------------------------

#define KIVO_GEN_ROW_FIELD(field, sql, kind, nullable, def, inMap) FieldType<ColumnKind::kind, nullable> field{};
// Wrapping the field type in Value gives a nullable column three states: absent, present with
// null, and present with a value. For remoteId, absent leaves the column out of the map, present
// null binds NULL, and a present text binds that text. Without the wrapper an update could not
// tell "leave it alone" from "clear it". Members start out absent, so a default-constructed
// companion maps no columns.
#define KIVO_GEN_COMPANION_FIELD(field, sql, kind, nullable, def, inMap)                                               \
    Value<FieldType<ColumnKind::kind, nullable>> field{};
// The # operator turns the field identifier into a string, so a description carries both the SQL
// name and the C++ field name without writing the latter twice. For example, the product threshold
// becomes ColumnDef{"low_stock_threshold", "lowStockThreshold", ColumnKind::Integer, false, "5",
// true}. The trailing comma separates the elements and is allowed after the last one in a braced
// list. A nullptr default means there is no SQL default, which differs from a default text such as
// "0".
#define KIVO_GEN_COLUMN_DEF(field, sql, kind, nullable, def, inMap)                                                    \
    ColumnDef{sql, #field, ColumnKind::kind, nullable, def, inMap},
// Yields a one-element tuple holding a pointer to the member; the dots swallow the remaining
// column arguments. A tuple is used because the pointers have different types, which an array
// could not hold. The name Row is resolved where the macro is expanded, so the enclosing Spec must
// already have declared its Row alias.
#define KIVO_GEN_ROW_MEMBER(field, ...) std::make_tuple(&Row::field),
// Works like the row version but points into the companion. rowid is not in any column list, so it
// gets no entry here, and a walk over companionMembers does not reach it. Expanding this needs a
// Companion alias that names a complete struct.
#define KIVO_GEN_COMPANION_MEMBER(field, ...) std::make_tuple(&Companion::field),

// The row type: one field per column in column order; nullable columns give optional fields.
#define KIVO_DECLARE_ROW(Row, SpecName, COLUMNS, EXTRA)                                                                \
    struct SpecName;                                                                                                   \
    struct Row {                                                                                                       \
        using Spec = SpecName;                                                                                         \
        COLUMNS(KIVO_GEN_ROW_FIELD)                                                                                    \
        /* Column name to bound value in column order: every non-null column, and each */                              \
        /* nullable column only while it holds a value (unless nullToAbsent is false). */                              \
        ColumnMap toColumns(bool nullToAbsent = true) const;                                                           \
        QJsonObject toJson() const;                                                                                    \
        /* The JSON form as compact text, keys in column order. */                                                     \
        QByteArray toJsonText() const;                                                                                 \
        static Row fromJson(const QJsonObject &json);                                                                  \
        /* The row reader over a result row (column name -> value). */                                                 \
        static Row fromResultRow(const QVariantMap &data, const QString &tablePrefix = {});                            \
        /* The row reader over a stepped statement: the columns in column order from `first` on. */                    \
        static Row fromReader(const RowReader &reader, int first = 0);                                                 \
        QString toString() const;                                                                                      \
        /* Same fields in column order (date-times: same instant, both UTC or both not). */                            \
        bool equals(const Row &other) const;                                                                           \
        /* Every field combined in column order; agrees with equality. */                                              \
        size_t hashCode(size_t seed = 0) const;                                                                        \
        friend bool operator==(const Row &a, const Row &b) { return a.equals(b); }                                     \
        friend size_t qHash(const Row &row, size_t seed = 0) { return row.hashCode(seed); }                            \
        EXTRA()                                                                                                        \
    };

// The update set: one member per column in column order, then the (never used) row id.
#define KIVO_DECLARE_COMPANION(Companion, SpecName, COLUMNS)                                                           \
    struct Companion {                                                                                                 \
        using Spec = SpecName;                                                                                         \
        COLUMNS(KIVO_GEN_COMPANION_FIELD)                                                                              \
        Value<qint64> rowid{};                                                                                         \
        /* Exactly the present members, in column order (a present null binds NULL). */                                \
        ColumnMap toColumns(bool nullToAbsent = true) const;                                                           \
        QString toString() const;                                                                                      \
        bool operator==(const Companion &) const = default;                                                            \
    };

// Holds the parts a Spec has with or without a companion. columns and rowMembers come from the
// same list, so index 0 is id in both and generic code can walk them side by side. std::array
// deduces its length from the entries, 23 for products, so there is no count to maintain. The
// empty tuple at the end of tuple_cat is needed because every generated member ends in a comma,
// which a function call does not accept before its closing bracket. The row struct must be
// complete before this point, since its members' addresses are taken.
#define KIVO_DECLARE_SPEC_COMMON(SpecName, RowName, TableName, Sql, COLUMNS)                                           \
    using Row = RowName;                                                                                               \
    static constexpr const char *tableName = Sql;                                                                      \
    static constexpr const char *handleName = #TableName;                                                              \
    static constexpr const char *rowName = #RowName;                                                                   \
    static constexpr std::array columns{COLUMNS(KIVO_GEN_COLUMN_DEF)};                                                 \
    static constexpr auto rowMembers = std::tuple_cat(COLUMNS(KIVO_GEN_ROW_MEMBER) std::tuple<>{});

// The order is fixed: the row and companion come first because the Spec takes pointers to their
// members, and they refer back to the Spec through a forward declaration. COLUMNS and EXTRA are
// passed as bare macro names and expand only when the body puts brackets after them. Comments
// inside such bodies must be block comments, since joined lines would let a // comment swallow the
// rest. The methods are only declared, so a new table also needs their definitions. QJsonObject
// sorts its keys, which is why toJsonText exists beside toJson where column order matters.
#define KIVO_DECLARE_TABLE(TableName, RowName, CompanionName, Sql, COLUMNS, EXTRA)                                     \
    KIVO_DECLARE_ROW(RowName, TableName##Spec, COLUMNS, EXTRA)                                                         \
    KIVO_DECLARE_COMPANION(CompanionName, TableName##Spec, COLUMNS)                                                    \
    struct TableName##Spec {                                                                                           \
        KIVO_DECLARE_SPEC_COMMON(TableName##Spec, RowName, TableName, Sql, COLUMNS)                                    \
        using Companion = CompanionName;                                                                               \
        static constexpr const char *companionName = #CompanionName;                                                   \
        static constexpr auto companionMembers = std::tuple_cat(COLUMNS(KIVO_GEN_COMPANION_MEMBER) std::tuple<>{});    \
    };                                                                                                                 \
    using TableName = GeneratedTable<TableName##Spec>;

// For a table that is not written through an update set. Companion is void, and companionName and
// companionMembers do not exist, so generic code has to test for void at compile time before
// naming them, or it will not compile for this table. The row type keeps its full set of methods,
// toColumns included, so a whole row can still be turned into a column map.
#define KIVO_DECLARE_TABLE_WITHOUT_COMPANION(TableName, RowName, Sql, COLUMNS)                                         \
    KIVO_DECLARE_ROW(RowName, TableName##Spec, COLUMNS, KIVO_NO_EXTRA)                                                 \
    struct TableName##Spec {                                                                                           \
        KIVO_DECLARE_SPEC_COMMON(TableName##Spec, RowName, TableName, Sql, COLUMNS)                                    \
        using Companion = void;                                                                                        \
    };                                                                                                                 \
    using TableName = GeneratedTable<TableName##Spec>;

// ---- the fifteen tables ---------------------------------------------------------------

// A copy of the product with the active flag and the update time replaced, and the remote id
// replaced when given (present null clears it); the pull uses it for rows awaiting upload.
#define KIVO_NO_EXTRA()
// An argument left at {} keeps the current value. remoteId needs two layers: the outer Value says
// whether to change it, the inner optional holds the new id or null. So copyWith(false) changes
// just the active flag, and copyWith({}, {}, time) just the update time. The method is const and
// returns a new row; nothing is stored until the caller writes the result. The declaration is
// placed inside the struct through EXTRA, so its name must match the row type it is used with.
#define KIVO_LOCAL_PRODUCT_EXTRA()                                                                                     \
    LocalProduct copyWith(std::optional<bool> isActive = {}, Value<std::optional<QString>> remoteId = {},              \
                          std::optional<QDateTime> updatedAt = {}) const;

// From this entry come the structs LocalProduct and LocalProductsCompanion, the type
// LocalProductsTableSpec and the handle alias LocalProductsTable. The quoted name is the table's
// name in the database file: with CREATE TABLE IF NOT EXISTS, changing it would create a new empty
// table beside the old one, and adding a column to a list does not alter a table that already
// exists, so either change needs a migration step. A table declared here is not picked up by
// KIVO_FOR_EACH_TYPED_TABLE; it has to be added there by hand, at its place in the creation order.
KIVO_DECLARE_TABLE(LocalProductsTable, LocalProduct, LocalProductsCompanion, "local_products",
                   KIVO_COLUMNS_LOCAL_PRODUCTS, KIVO_LOCAL_PRODUCT_EXTRA)
KIVO_DECLARE_TABLE(LocalServicesTable, LocalService, LocalServicesCompanion, "local_services",
                   KIVO_COLUMNS_LOCAL_SERVICES, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalSalesTable, LocalSale, LocalSalesCompanion, "local_sales", KIVO_COLUMNS_LOCAL_SALES,
                   KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalSaleItemsTable, LocalSaleItem, LocalSaleItemsCompanion, "local_sale_items",
                   KIVO_COLUMNS_LOCAL_SALE_ITEMS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalExpensesTable, LocalExpense, LocalExpensesCompanion, "local_expenses",
                   KIVO_COLUMNS_LOCAL_EXPENSES, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(SyncQueueTable, SyncQueueData, SyncQueueCompanion, "sync_queue", KIVO_COLUMNS_SYNC_QUEUE,
                   KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(StockHistoryTable, StockHistoryData, StockHistoryCompanion, "stock_history",
                   KIVO_COLUMNS_STOCK_HISTORY, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE_WITHOUT_COMPANION(PendingSalesTable, PendingSale, "pending_sales", KIVO_COLUMNS_PENDING_SALES)
KIVO_DECLARE_TABLE(CustomersTableTable, CustomersTableData, CustomersTableCompanion, "customers_table",
                   KIVO_COLUMNS_CUSTOMERS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(CreditTransactionsTableTable, CreditTransactionsTableData, CreditTransactionsTableCompanion,
                   "credit_transactions_table", KIVO_COLUMNS_CREDIT_TRANSACTIONS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(CreditPaymentsTableTable, CreditPaymentsTableData, CreditPaymentsTableCompanion,
                   "credit_payments_table", KIVO_COLUMNS_CREDIT_PAYMENTS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(ChangeIousTableTable, ChangeIousTableData, ChangeIousTableCompanion, "change_ious_table",
                   KIVO_COLUMNS_CHANGE_IOUS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalServiceJobsTable, LocalServiceJob, LocalServiceJobsCompanion, "local_service_jobs",
                   KIVO_COLUMNS_SERVICE_JOBS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalServiceJobItemsTable, LocalServiceJobItem, LocalServiceJobItemsCompanion,
                   "local_service_job_items", KIVO_COLUMNS_SERVICE_JOB_ITEMS, KIVO_NO_EXTRA)
KIVO_DECLARE_TABLE(LocalServiceJobPaymentsTable, LocalServiceJobPayment, LocalServiceJobPaymentsCompanion,
                   "local_service_job_payments", KIVO_COLUMNS_SERVICE_JOB_PAYMENTS, KIVO_NO_EXTRA)

// Calls M(TableName) for each typed table, in the order a new database creates them.
#define KIVO_FOR_EACH_TYPED_TABLE(M)                                                                                   \
    M(LocalProductsTable)                                                                                              \
    M(LocalServicesTable)                                                                                              \
    M(LocalSalesTable)                                                                                                 \
    M(LocalSaleItemsTable)                                                                                             \
    M(LocalExpensesTable)                                                                                              \
    M(SyncQueueTable)                                                                                                  \
    M(StockHistoryTable)                                                                                               \
    M(PendingSalesTable)                                                                                               \
    M(CustomersTableTable)                                                                                             \
    M(CreditTransactionsTableTable)                                                                                    \
    M(CreditPaymentsTableTable)                                                                                        \
    M(ChangeIousTableTable)                                                                                            \
    M(LocalServiceJobsTable)                                                                                           \
    M(LocalServiceJobItemsTable)                                                                                       \
    M(LocalServiceJobPaymentsTable)

// One shared description of each typed table, in creation order.
const QList<const TableHandle *> &allTypedTables();

// The CREATE TABLE IF NOT EXISTS statements of the fifteen typed tables, in creation order.
QStringList typedTableCreateStatements();
