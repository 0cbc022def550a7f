#pragma once

#include "features/devices/domain/product_unit.h"

#include <QList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The second step of the swap: the phone going out, one in-stock unit of the store, the chosen
// one framed in the accent. Without units it leads to adding a phone.
class SwapOutgoingStep : public QWidget {
    Q_OBJECT
public:
    explicit SwapOutgoingStep(QWidget *parent = nullptr);

    // Lists `units` (the loading mark until this is called).
    void setUnits(const QList<ProductUnit> &units, const std::optional<ProductUnit> &chosen);

signals:
    void unitChosen(const ProductUnit &unit);
    void addPhoneAsked();

private:
    QVBoxLayout *m_outgoingBox = nullptr;
};
