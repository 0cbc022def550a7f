#pragma once

#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/valuation_engine.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

class ValuationBreakdownCard;

#include <optional>

class CategoryIntakeController;
class KivoTextField;
class QToolButton;
class QVBoxLayout;
struct CategoryTemplate;

// Pieces shared by the swap and trade-in screens.
namespace DeviceIntakeUi {

// A small, grey, bold, upper-cased caption.
QLabel *caption(const QString &text, QWidget *parent = nullptr);

// A rounded box tinted with `color` holding a line of text (and a second line when given).
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    NoticeBox(const QColor &color, const QString &icon, QWidget *parent = nullptr);
    void setColor(const QColor &color, const QString &icon);
    void setTexts(const QString &headline, const QString &line = QString());
    QString headline() const { return m_headline->text(); }
    QString line() const { return m_line->isHidden() ? QString() : m_line->text(); }
    QColor color() const { return m_color; }
    QLabel *lineLabel() const { return m_line; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QLabel *m_icon = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_line = nullptr;
};

// The line over a screen's main action saying why it waits: an information icon and the
// words, the row hidden while there is nothing to say.
struct WaitingLine {
    QWidget *row = nullptr;
    QLabel *text = nullptr;
    void say(const QString &why) const;
};
WaitingLine makeWaitingLine(const QString &rowName, const QString &textName, QWidget *parent);

// The offer for the incoming phone, shown as the valuation breakdown card (the amount, the
// price it started from and one line per condition finding); each new valuation replaces it.
class OfferCard : public QWidget {
    Q_OBJECT
public:
    OfferCard(const QString &objectName, QWidget *parent = nullptr);
    void show(const Valuation &valuation, const QString &title, const QColor &color);
    qint64 amount() const { return m_amount; }
    ValuationBreakdownCard *card() const { return m_card; }

private:
    qint64 m_amount = 0;
    ValuationBreakdownCard *m_card = nullptr;
    // What the card shows, so a screen refreshing with the same offer keeps it (and its
    // count-up) as it is.
    std::optional<Valuation> m_shown;
    QString m_title;
    QColor m_color;
};

// A text field that takes digits only (an IMEI, a price in whole francs); `maxLength` 0 leaves
// the length free.
KivoTextField *digitsField(const QString &objectName, int maxLength = 0);

// A square tinted button with one icon (scan, look up) beside a field.
QToolButton *iconAction(const QString &icon, const QString &objectName);

// One input per physical-condition field of the template, added to `box` and following the
// controller's state.
void addConditionInputs(QVBoxLayout *box, const CategoryTemplate &category, CategoryIntakeController *intake,
                        QWidget *context);

// The field's text trimmed; none when blank.
std::optional<QString> trimmedText(const KivoTextField *field);

// An amount in the current store's currency ("12,000 FCFA", "€120.00").
QString money(qint64 amount);

} // namespace DeviceIntakeUi
