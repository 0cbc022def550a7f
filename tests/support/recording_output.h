#pragma once

#include "features/pos/services/pdf_share.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>
#include <utility>

// A DocumentOutput that keeps every document it is given (its bytes and file name) instead of
// showing a dialog.
class RecordingOutput : public DocumentOutput {
public:
    QList<std::pair<QByteArray, QString>> presented;

    QCoro::Task<void> present(QByteArray pdf, QString fileName, QWidget *) override
    {
        presented.append({pdf, fileName});
        co_return;
    }
};
