#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/sales/domain/payment_method.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// One tappable payment method: a full-width row tinted with the method's colour, its icon,
// its label and a chevron. It shrinks a little while pressed.
class PaymentMethodTile : public QWidget {
    Q_OBJECT
public:
    PaymentMethodTile(PaymentMethod method, const QString &label, bool dark, QWidget *parent = nullptr);
    PaymentMethod method() const { return m_method; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;

signals:
    void tapped(PaymentMethod method);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PaymentMethod m_method;
    QString m_label;
    bool m_dark = false;
    bool m_pressed = false;
};

// "How were you paid?": the amount due and one row per method, the store's last method
// first. "Other" asks for a short note first. Closing with a method remembers it for the
// store; dismissing gives no choice.
class PaymentMethodSheet : public KivoSheetContent {
    Q_OBJECT
public:
    // `preferences` keeps the store's last method (none: cash first, nothing kept).
    PaymentMethodSheet(QWidget *parent, std::shared_ptr<DevicePreferences> preferences, const QString &storeId,
                       const QString &totalText);

    std::optional<PaymentChoice> choice() const { return m_choice; }
    // The methods in the order shown.
    QList<PaymentMethod> shownOrder() const { return m_order; }
    QList<PaymentMethodTile *> tiles() const { return m_tiles; }
    bool askingNote() const { return m_askingNote; }
    QLineEdit *noteField() const { return m_note; }

    // What the rows and buttons do.
    void pick(PaymentMethod method);
    void commit(PaymentMethod method, const std::optional<QString> &note);
    void back();

private:
    void showNoteEntry(bool asking);

    std::shared_ptr<DevicePreferences> m_preferences;
    QString m_storeId;
    QList<PaymentMethod> m_order;
    QList<PaymentMethodTile *> m_tiles;
    std::optional<PaymentChoice> m_choice;
    bool m_askingNote = false;
    QStackedWidget *m_stack = nullptr;
    QLineEdit *m_note = nullptr;
};

// Opens the payment sheet over the window of `parent`; `done` receives the choice, or none
// when the sheet was dismissed. Returns the sheet's content (deleted after it has closed).
PaymentMethodSheet *showPaymentMethodSheet(QWidget *parent, std::shared_ptr<DevicePreferences> preferences,
                                           const QString &storeId, const QString &totalText,
                                           std::function<void(std::optional<PaymentChoice>)> done);
