#pragma once

#include "core/utils/currency.h"
#include "core/widgets/kivo_sheet_content.h"

#include <QList>
#include <optional>

class KivoPressable;
class QLineEdit;
class QVBoxLayout;

// The searchable list of supported currencies. It changes nothing: `finished` tells that the
// sheet closed, result() the currency tapped (none when dismissed).
class CurrencyPickerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    CurrencyPickerSheet(QWidget *openedFrom, const KivoCurrency &current);

    // The supported currencies whose code, symbol and both names contain the query
    // (trimmed, any case), in their fixed order.
    static QList<KivoCurrency> matching(const QString &query);

    std::optional<KivoCurrency> result() const { return m_result; }
    QLineEdit *searchField() const { return m_search; }
    // The codes listed now, and the tile of one.
    QStringList listedCodes() const;
    KivoPressable *tile(const QString &code) const;
    void choose(const KivoCurrency &currency);

private:
    void rebuild();

    KivoCurrency m_current;
    std::optional<KivoCurrency> m_result;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QPair<QString, KivoPressable *>> m_tiles;
};
