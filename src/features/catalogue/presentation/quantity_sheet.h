#pragma once

#include "core/widgets/kivo_sheet_content.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that picks a whole quantity from 1 to a maximum: minus and plus buttons around
// a digits-only field, quick chips (+5, +10, +20, +50 where the maximum reaches them, and
// "Max" for products), the "<maximum> in stock" line for products, and "Apply".
// The value is always read from the field's text (0 when empty). Typing above the maximum
// puts the maximum in the field.
class QuantitySheet : public KivoSheetContent {
    Q_OBJECT
public:
    QuantitySheet(QWidget *parent, qint64 currentQuantity, bool isService, qint64 maximum, const QString &subtitle);

    qint64 value() const;
    // Clamps to 0..maximum; below 1 the field is emptied.
    void setValue(qint64 value);
    qint64 maximum() const { return m_max; }
    // The chosen quantity after accept(); none when dismissed.
    std::optional<qint64> result() const { return m_result; }

    // Reads the filtered text of one edit (exposed for tests): empty stays empty, a number
    // above the maximum becomes the maximum's digits, text that is not a number keeps
    // `previous`.
    static QString filterEdit(const QString &previous, const QString &edited, qint64 maximum);

private:
    void refresh();
    void submit();

    qint64 m_max = 0;
    bool m_service = false;
    QString m_lastText;
    std::optional<qint64> m_result;
    QLineEdit *m_field = nullptr;
    QLabel *m_stockLine = nullptr;
    QPushButton *m_minus = nullptr;
    QPushButton *m_plus = nullptr;
    QPushButton *m_apply = nullptr;
};

// Opens the sheet over the window of `context` (not blocking) and calls `done` once with the
// chosen quantity, or none when it is dismissed. Returns the sheet's content (deleted after
// the sheet has closed).
QuantitySheet *showQuantitySheet(QWidget *context, qint64 currentQuantity, bool isService, qint64 maximum,
                                 const QString &subtitle, std::function<void(std::optional<qint64>)> done);
