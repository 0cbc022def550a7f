#pragma once

#include "core/models/store_model.h"
#include "core/widgets/kivo_sheet_content.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>

class KivoPressable;
class QVBoxLayout;
class Session;
class StoreActions;

// The owner home's store picker, a bottom sheet drawn again on every change of the stores
// (read from the session; a switch goes through `actions`): "Choose a
// store", one row per store (its category icon, name and city; a check on the current store, a
// spinner on the store being switched to), and "Create New Store". Tapping the current store
// closes the sheet; another store starts the switch (the rows and the create row stop taking
// taps and all rows but that store's fade) and the sheet closes when the switch ends.
class StorePickerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    StorePickerSheet(std::shared_ptr<const Session> session, StoreActions *actions, QWidget *openedFrom);

    std::optional<QString> switchingTo() const { return m_switchingTo; }
    QStringList storeIds() const;
    // The row of a store, or null.
    KivoPressable *row(const QString &storeId) const;
    KivoPressable *createRow() const { return m_create; }
    // The fade a row is drawn with (1 or 0.4).
    double rowFade(const QString &storeId) const;
    bool rowShowsCheck(const QString &storeId) const;
    bool rowShowsSpinner(const QString &storeId) const;

signals:
    // "Create New Store" was tapped (the sheet is closing).
    void createStoreRequested();

private:
    void rebuild();
    void onStoreState();
    void tapStore(const StoreModel &store);

    std::shared_ptr<const Session> m_session;
    StoreActions *m_actions = nullptr;
    std::optional<QString> m_switchingTo;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHash<QString, KivoPressable *> m_storeRows;
    KivoPressable *m_create = nullptr;
};
