#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include "core/models/store_model.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthEntryStrings;
class KivoButton;
class KivoPressable;
class LocaleCubit;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class Session;
class StoreActions;

// One store of the picker: its category icon, name, city and last activity, with a
// chevron (or a spinner while the switch to it runs).
class StoreCard : public QWidget {
    Q_OBJECT
public:
    explicit StoreCard(StoreModel store, QWidget *parent = nullptr);

    const StoreModel &store() const { return m_store; }
    void setStore(const StoreModel &store);
    bool isSwitching() const { return m_switching; }
    void setSwitching(bool switching);
    void setLastActiveText(const QString &text);
    QString lastActiveText() const { return m_lastActive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StoreModel m_store;
    QString m_lastActive;
    bool m_switching = false;
    QVariantAnimation m_spinner;
};

// "/store-picker" and "/stores": the user's stores from the session as cards; a click makes
// that store current (SwitchStore) and, once the switch is done, opens the owner's home.
// "Create New Store" starts adding a further store.
class StorePickerScreen : public AuthPage {
    Q_OBJECT
public:
    StorePickerScreen(std::shared_ptr<Navigator> navigator, std::shared_ptr<const Session> session,
                      StoreActions &stores, LocaleCubit *locale = nullptr, QWidget *parent = nullptr);

    // "Active today", or the whole days since `when` (counted at `now`).
    static QString lastActiveText(const QDateTime &when, const QDateTime &now, const AuthEntryStrings &strings);

    QList<StoreCard *> cards() const;
    // The pressable around the card of `storeId`, or null.
    KivoPressable *cardButton(const QString &storeId) const;
    KivoButton *createButton() const { return m_create; }
    QLabel *titleLabel() const { return m_title; }
    bool isSwitching() const { return m_switchingScreen; }
    std::optional<QString> switchingToId() const { return m_switchingTo; }
    bool overlayShown() const;

    void onCardTapped(QString storeId);

private:
    void onStoreState();
    void rebuild();
    void refresh();
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void createNewStore();
    QCoro::Task<> switchTo(QString storeId);

    std::shared_ptr<const Session> m_session;
    StoreActions *m_stores = nullptr;
    QPointer<LocaleCubit> m_locale;
    std::optional<QString> m_switchingTo;
    bool m_switchingScreen = false;
    QList<StoreModel> m_shown;

    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<KivoPressable *> m_cardButtons;
    KivoButton *m_create = nullptr;
    QWidget *m_overlay = nullptr;
    QVariantAnimation m_overlayFade;
};
