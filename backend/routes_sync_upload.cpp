// The upload routes of the sync engine: sales and refunds, expenses, products with their
// restocks and stock movements, customers, credits, repayments, change notes, and the
// recovery copy. Every record is stored as received (its JSON body) under a server id.
//
// Creations are idempotent on the client's id ("localId", "refundId", a movement's "id",
// "restockId"): a repeat returns the first result and creates nothing. Stock changes are
// applied once per change, whichever report of it arrives first: a sale and its "sale"
// movements, a restock and its "restock" movement name the same change.
#include "backend_server.h"
#include "routes/routes.h"
#include "sync_store.h"

#include <QMap>

using namespace backend_sync;

void registerSyncUploadRoutes(BackendServer &server)
{
    // Shared by the route handlers, so it lives as long as the server keeps its routes.
    auto store = std::make_shared<SyncStore>(server.db());
    // The handlers capture by value, and capturing the reference itself would copy the server. The
    // pointer is copied instead, so the server must outlive its routes.
    BackendServer *srv = &server;

    // ---- sales and refunds ----
    server.addRoute("POST", QStringLiteral("/sales"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString storeId = requiredText(body, "storeId");
                        requireMember(*srv, storeId, r.userId);
                        const QString localId = requiredText(body, "localId");
                        // The repeat is answered before the items are checked. A product deleted
                        // since the first upload would otherwise turn the repeat of an accepted
                        // sale into "Unknown product in items".
                        if (auto existing = store->byLocal(QStringLiteral("sale"), storeId, localId))
                            return dataReply(*existing, false);
                        const QJsonValue itemsValue = body.value(QStringLiteral("items"));
                        if (!itemsValue.isArray())
                            invalid(QStringLiteral("items must be a list"));
                        // Quantities are summed per product because a stock change is keyed by
                        // sale and product. Two lines of 2 and 3 of product P1 in sale L1 become
                        // one change "sale:L1:P1" of -5; applied line by line, the second would
                        // carry the same key and be ignored.
                        QMap<QString, qint64> sold;
                        for (const QJsonValue &v : itemsValue.toArray()) {
                            if (!v.isObject())
                                invalid(QStringLiteral("each item must be an object"));
                            const QJsonObject item = v.toObject();
                            requiredInteger(item, "quantity", 1);
                            requiredInteger(item, "unitPrice", 0);
                            const QJsonValue service = item.value(QStringLiteral("storeServiceId"));
                            // A service line has no stock behind it, so its cost price and any
                            // product id on it are not looked at.
                            if (service.isString())
                                continue;
                            optionalInteger(item, "costPrice", 0);
                            const QString productId = optionalText(item, "storeProductId");
                            // A line without a product id is kept in the stored sale but moves no
                            // stock.
                            if (productId.isEmpty())
                                continue;
                            // inStore finds only live products of this store, so another store's
                            // product or a deleted one is refused here, before anything is
                            // written.
                            if (!store->inStore(QStringLiteral("product"), storeId, productId))
                                invalid(QStringLiteral("Unknown product in items"));
                            sold[productId] += item.value(QStringLiteral("quantity")).toInteger();
                        }
                        optionalInteger(body, "discountAmount", 0);
                        optionalText(body, "paymentMethod");
                        optionalText(body, "recordedAt");
                        // The whole body is stored, fields unknown to this handler included. Only
                        // salespersonId is overwritten, so a seller named by the client does not
                        // count.
                        QJsonObject kept = body;
                        kept.insert(QStringLiteral("salespersonId"), r.userId); // the seller is the bearer
                        const Record sale = store->insert(QStringLiteral("sale"), storeId, localId, {}, kept);
                        // The sums are positive, and selling takes stock away, hence the minus
                        // sign. Changes already applied under the same key, for instance from a
                        // movement report that came first, are left as they are.
                        for (auto it = sold.cbegin(); it != sold.cend(); ++it)
                            store->applyStockChange(QStringLiteral("sale:%1:%2").arg(localId, it.key()), storeId,
                                                    it.key(), -it.value());
                        return dataReply(sale, true);
                    }));

    // One sale as stored, with its lines, for a member of its store.
    server.addRoute("GET", QStringLiteral("/sales/:saleId"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
                        const QString storeId = r.queryValue(QStringLiteral("storeId"));
                        if (storeId.isEmpty())
                            invalid(QStringLiteral("storeId is required"));
                        // Membership is checked against the store named in the query, and the
                        // lookup is then limited to that store. A sale of another store therefore
                        // gets the same 404 as one that does not exist.
                        requireMember(*srv, storeId, r.userId);
                        const auto sale =
                            store->inStore(QStringLiteral("sale"), storeId, r.pathParams.value(QStringLiteral("saleId")));
                        if (!sale)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Sale not found"));
                        return BackendReply::data(QJsonObject{{QStringLiteral("sale"), view(*sale)}});
                    }));

    server.addRoute(
        "POST", QStringLiteral("/sales/:saleId/refund"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            // The path names no store, so the sale is looked up by id alone and the store to check
            // membership in is taken from the sale found.
            const auto sale = store->byId(QStringLiteral("sale"), r.pathParams.value(QStringLiteral("saleId")));
            if (!sale)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Sale not found"));
            requireMember(*srv, sale->storeId, r.userId);
            const QString refundId = requiredText(body, "refundId");
            auto reply = [](const Record &rec, bool created) {
                return BackendReply::data(QJsonObject{{QStringLiteral("refund"), view(rec)}}, created ? 201 : 200);
            };
            // The refund is stored as a child of the sale, and pullPage uses that link to report
            // the sale as changed. The sale's own body and the product quantities stay as they
            // were.
            return createOnce(
                *store, QStringLiteral("refund"), sale->storeId, refundId,
                [&] { return store->insert(QStringLiteral("refund"), sale->storeId, refundId, sale->id, body); },
                reply);
        }));

    // ---- expenses ----
    server.addRoute("POST", QStringLiteral("/expenses"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString storeId = requiredText(body, "storeId");
                        requireMember(*srv, storeId, r.userId);
                        requiredText(body, "category");
                        requiredInteger(body, "amount", 0);
                        optionalText(body, "description");
                        // The store keeps an empty localId as NULL, so an expense sent without one
                        // has nothing by which a repeat could be matched to it.
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("expense"), storeId, localId,
                            [&] { return store->insert(QStringLiteral("expense"), storeId, localId, {}, body); },
                            dataReply);
                    }));
    // Builds the handler for both PUT and DELETE, which share the lookup and the membership check.
    // As with refunds, the path has no store, so it comes from the expense itself.
    auto expenseRoute = [=](bool remove) {
        return guarded(store, [=](BackendRequest &r) {
            // byId also returns deleted records, so deletion is tested here: a second DELETE, or a
            // PUT after a DELETE, answers 404.
            auto expense = store->byId(QStringLiteral("expense"), r.pathParams.value(QStringLiteral("expenseId")));
            if (!expense || expense->deleted)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Expense not found"));
            requireMember(*srv, expense->storeId, r.userId);
            if (remove) {
                // The row stays with its deleted flag set, and update gives it a new change time,
                // so a pull by change time can report the deletion.
                expense->deleted = true;
            } else {
                const QJsonObject body = bodyOf(r);
                requiredText(body, "category");
                requiredInteger(body, "amount", 0);
                optionalText(body, "description");
                // The fields are merged, not replaced: a stored description survives an update
                // that sends only category and amount. A storeId in the body does not move the
                // expense, because update leaves the store column alone.
                for (auto it = body.begin(); it != body.end(); ++it)
                    expense->body.insert(it.key(), it.value());
            }
            store->update(*expense);
            return dataReply(*expense, false);
        });
    };
    server.addRoute("PUT", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer, expenseRoute(false));
    server.addRoute("DELETE", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer, expenseRoute(true));

    // ---- products, restocks, stock movements ----
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            requiredInteger(body, "costPrice", 0);
            requiredInteger(body, "sellingPrice", 0);
            const qint64 quantity = requiredInteger(body, "quantity", 0);
            optionalText(body, "customName");
            const QString localId = optionalText(body, "localId");
            auto reply = [](const Record &rec, bool created) {
                return BackendReply::data(QJsonObject{{QStringLiteral("product"), view(rec)}}, created ? 201 : 200);
            };
            return createOnce(
                *store, QStringLiteral("product"), r.storeId, localId,
                [&] {
                    // The quantity lives in its own column, which applyStockChange adjusts, and
                    // view puts that figure back into the reply. A copy left in the body would
                    // keep the opening stock for good.
                    QJsonObject stored = body;
                    stored.remove(QStringLiteral("quantity"));
                    return store->insert(QStringLiteral("product"), r.storeId, localId, {}, stored, quantity);
                },
                reply);
        }));
    // Builds the PUT and DELETE handlers for a product. Unlike the expense handlers they also
    // accept a deleted product, which is what lets a PUT with "restore" bring one back.
    auto productRoute = [=](bool remove) {
        return guarded(store, [=](BackendRequest &r) {
            auto product = store->byId(QStringLiteral("product"), r.pathParams.value(QStringLiteral("productId")));
            // inStore would hide deleted products, so the record is fetched by id and its store is
            // compared here. A product of another store answers 404 as if it did not exist.
            if (!product || product->storeId != r.storeId)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Product not found"));
            if (remove) {
                product->deleted = true;
            } else {
                const QJsonObject body = bodyOf(r);
                // The prices are optional on an update: fields that are not sent keep their stored
                // values through the merge below.
                optionalInteger(body, "costPrice", 0);
                optionalInteger(body, "sellingPrice", 0);
                optionalInteger(body, "minPrice", 0);
                for (auto it = body.begin(); it != body.end(); ++it) {
                    // Stock moves only through restocks, sales and movements.
                    if (it.key() == QLatin1String("quantity") || it.key() == QLatin1String("baseUpdatedAt") ||
                        it.key() == QLatin1String("restore"))
                        continue;
                    product->body.insert(it.key(), it.value());
                }
                // Only a JSON true restores; the text "true" or the number 1 reads as false. A PUT
                // without it changes a deleted product's fields and leaves it deleted.
                if (body.value(QStringLiteral("restore")).toBool())
                    product->deleted = false;
            }
            store->update(*product);
            return BackendReply::data(QJsonObject{{QStringLiteral("product"), view(*product)}});
        });
    };
    server.addRoute("PUT", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
                    productRoute(false));
    server.addRoute("DELETE", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
                    productRoute(true));

    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/products/:productId/restock"), RouteAccess::Store,
        guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString productId = r.pathParams.value(QStringLiteral("productId"));
            // A deleted product counts as not found here, so it has to be restored before it can
            // be restocked.
            if (!store->inStore(QStringLiteral("product"), r.storeId, productId))
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Product not found"));
            const qint64 add = requiredInteger(body, "addQuantity", 1);
            optionalText(body, "note");
            const QString restockId = optionalText(body, "restockId");
            return createOnce(
                *store, QStringLiteral("restock"), r.storeId, restockId,
                [&] {
                    // The record is inserted first because its server id stands in for a missing
                    // restockId in the change key. With restockId "r7" the key is "restock:r7";
                    // without one, the new record's id makes the key unique.
                    const Record rec = store->insert(QStringLiteral("restock"), r.storeId, restockId, productId, body);
                    store->applyStockChange(QStringLiteral("restock:") + (restockId.isEmpty() ? rec.id : restockId),
                                            r.storeId, productId, add);
                    return rec;
                },
                dataReply);
        }));

    server.addRoute("POST", QStringLiteral("/stores/:storeId/stock-movements"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QJsonValue list = body.value(QStringLiteral("movements"));
                        if (!list.isArray())
                            invalid(QStringLiteral("movements must be a list"));
                        // received counts movements not seen before, applied those that really
                        // moved stock. Of three movements, one sent earlier and one whose sale was
                        // already counted, the answer is received 2 and applied 1.
                        int applied = 0;
                        int received = 0;
                        for (const QJsonValue &v : list.toArray()) {
                            if (!v.isObject())
                                invalid(QStringLiteral("each movement must be an object"));
                            const QJsonObject m = v.toObject();
                            const QString id = requiredText(m, "id");
                            const QString productId = requiredText(m, "productId");
                            // A movement may take stock out as well as bring it in, so the lower
                            // bound lies far below zero.
                            const qint64 delta = requiredInteger(m, "delta", -999'999'999'999LL);
                            requiredText(m, "reason");
                            // byId accepts deleted products, so a movement made before a product
                            // was deleted can still arrive afterwards. The first lookup also
                            // guards the second, whose result is dereferenced without a test.
                            if (!store->byId(QStringLiteral("product"), productId) ||
                                store->byId(QStringLiteral("product"), productId)->storeId != r.storeId)
                                invalid(QStringLiteral("Unknown product in movements"));
                            // This stops a repeated movement by its own id. The change key below
                            // stops a different report of the same change, such as the sale the
                            // movement belongs to, so both checks are needed.
                            if (store->byLocal(QStringLiteral("stock_movement"), r.storeId, id))
                                continue;
                            // The movement is kept even when its stock change turns out to be
                            // applied already, so that a later repeat is recognised by its id.
                            store->insert(QStringLiteral("stock_movement"), r.storeId, id, productId, m);
                            ++received;
                            if (store->applyStockChange(movementChangeKey(m, productId), r.storeId, productId, delta))
                                ++applied;
                        }
                        return BackendReply::data(
                            QJsonObject{{QStringLiteral("received"), received}, {QStringLiteral("applied"), applied}});
                    }));

    // ---- customers, credits, repayments, change notes ----
    server.addRoute("POST", QStringLiteral("/stores/:storeId/customers"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        // Only the name is required. Other fields, the optional phone among them,
                        // are stored as they come with the rest of the body.
                        requiredText(body, "name");
                        optionalText(body, "phone");
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("customer"), r.storeId, localId,
                            [&] { return store->insert(QStringLiteral("customer"), r.storeId, localId, {}, body); },
                            dataReply);
                    }));
    server.addRoute("PATCH", QStringLiteral("/stores/:storeId/customers/:customerId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        auto customer = store->inStore(QStringLiteral("customer"), r.storeId,
                                                       r.pathParams.value(QStringLiteral("customerId")));
                        if (!customer)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Customer not found"));
                        // Fields sent replace the stored ones and the others stay. The id and
                        // store shown in the reply still come from the record, since view writes
                        // them over the body.
                        for (auto it = body.begin(); it != body.end(); ++it)
                            customer->body.insert(it.key(), it.value());
                        store->update(*customer);
                        return dataReply(*customer, false);
                    }));
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/credits"), RouteAccess::Store, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString customerId = requiredText(body, "customerId");
            // The customer is named in the body, not in the path, so an unknown or deleted one is
            // refused as invalid input and not as 404.
            if (!store->inStore(QStringLiteral("customer"), r.storeId, customerId))
                invalid(QStringLiteral("Unknown customer"));
            requiredInteger(body, "amount", 1);
            const QString localId = optionalText(body, "localId");
            return createOnce(
                *store, QStringLiteral("credit"), r.storeId, localId,
                [&] { return store->insert(QStringLiteral("credit"), r.storeId, localId, customerId, body); },
                dataReply);
        }));
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/credits/:creditId/payments"), RouteAccess::Store,
        guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString creditId = r.pathParams.value(QStringLiteral("creditId"));
            // The credit must be live and belong to the store in the path; otherwise the payment
            // would hang on a credit its reader cannot see.
            if (!store->inStore(QStringLiteral("credit"), r.storeId, creditId))
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Credit not found"));
            // The amount is not compared with what is still owed. creditBalance sums the payments
            // when it is asked and does not let the remainder fall below zero.
            requiredInteger(body, "amountPaid", 1);
            const QString localId = optionalText(body, "localId");
            // The payment is a child of the credit, which is how creditBalance finds it; the
            // credit's own record is not rewritten.
            return createOnce(
                *store, QStringLiteral("credit_payment"), r.storeId, localId,
                [&] { return store->insert(QStringLiteral("credit_payment"), r.storeId, localId, creditId, body); },
                dataReply);
        }));
    server.addRoute("POST", QStringLiteral("/stores/:storeId/change-ious"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        // A note must be for at least 1 and carry a code; the code is stored with
                        // the body and is not compared with those of other notes.
                        requiredInteger(body, "amount", 1);
                        requiredText(body, "code");
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("change_iou"), r.storeId, localId,
                            [&] { return store->insert(QStringLiteral("change_iou"), r.storeId, localId, {}, body); },
                            dataReply);
                    }));
    server.addRoute("PATCH", QStringLiteral("/stores/:storeId/change-ious/:noteId/settle"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        auto note = store->inStore(QStringLiteral("change_iou"), r.storeId,
                                                   r.pathParams.value(QStringLiteral("noteId")));
                        if (!note)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Change note not found"));
                        for (auto it = body.begin(); it != body.end(); ++it)
                            note->body.insert(it.key(), it.value());
                        // Set after the merge, so a "status" sent in the body cannot win. Settling
                        // a settled note again succeeds, merges the new fields and refreshes its
                        // change time.
                        note->body.insert(QStringLiteral("status"), QStringLiteral("settled"));
                        store->update(*note);
                        return dataReply(*note, false);
                    }));

    // ---- recovery copies ----
    server.addRoute(
        "POST", QStringLiteral("/sync/recovery"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString entityType = requiredText(body, "entityType");
            const QString storeId = optionalText(body, "storeId");
            // The store is optional, since an entry may belong to none. Membership can be checked
            // only when one is named.
            if (!storeId.isEmpty())
                requireMember(*srv, storeId, r.userId);
            // The same insert is written out in SyncStore::keepRecoveryCopy, so a change to the
            // table's columns has to be made in both places. Each upload adds a row; nothing here
            // looks for an earlier copy.
            SQLite::Statement st(store->sql(), "INSERT INTO sync_recovery (user_id, store_id, entity_type, operation, "
                                               "local_id, attempts, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            st.bind(1, r.userId.toStdString());
            // An absent store is kept as NULL, not as empty text.
            if (storeId.isEmpty())
                st.bind(2);
            else
                st.bind(2, storeId.toStdString());
            st.bind(3, entityType.toStdString());
            st.bind(4, optionalText(body, "operation").toStdString());
            st.bind(5, optionalText(body, "localId").toStdString());
            // A missing or non-numeric count of attempts is stored as 0 and does not cause the
            // copy to be refused.
            st.bind(6, static_cast<int64_t>(body.value(QStringLiteral("attempts")).toInteger()));
            // The full body is kept, including the fields copied into columns, so whatever the
            // client sent can be read back from this one column.
            st.bind(7, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
            st.bind(8, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
            st.exec();
            return BackendReply::data(QJsonObject{{QStringLiteral("received"), true}}, 201);
        }));
}
