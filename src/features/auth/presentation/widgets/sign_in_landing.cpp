/*
 * Hands the stores of a sign-in reply to the store holder and picks the screen to land on.
 */
#include "features/auth/presentation/widgets/sign_in_landing.h"

#include "core/error/guarded.h"
#include "core/session/store_actions.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QDebug>
#include <QJsonObject>

void loadSignedInStores(StoreActions *storeBloc, const QJsonArray &stores)
{
    QList<StoreModel> models;
    for (const QJsonValue &v : stores) {
        // Caught per store, so one unreadable entry does not cost the others.
        try {
            models.append(StoreModel::fromJson(v.toObject()));
        } catch (const std::exception &e) {
            qInfo().noquote() << "[Auth] a store of the sign-in reply was left out:" << e.what();
        }
    }
    if (storeBloc)
        Guarded::startDetached(storeBloc->add(LoadStores{models}));
}

Place landAfterOwnerSignIn(AuthPage *from, StoreActions *storeBloc, const QJsonArray &stores)
{
    loadSignedInStores(storeBloc, stores);
    // Counts the entries of the reply, not the models read from them.
    const Place target = stores.size() >= 2 ? Place::storePicker : Place::dashboard;
    from->goTo(target);
    return target;
}
