#pragma once

#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"
#include "features/settings/data/data_export_service.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class KivoPillBar;
class QLabel;
class QPushButton;
class QVariantAnimation;

// The owner's data export: a format, the server's export written into a file with its
// progress, and a copy saved where the user chooses. The written file lives in a private
// folder that goes away with the screen.
class ExportDataScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        // GET "/account/export"; throws when it fails.
        std::function<QCoro::Task<QJsonObject>()> fetchExport;
        // The current store's money format, for the PDF report.
        std::function<KivoNumberFormat()> moneyFormat;
        // The save-file dialog: (title, suggested file name) -> the chosen path, empty when cancelled.
        std::function<QString(QString, QString)> chooseSavePath;
    };
    explicit ExportDataScreen(Dependencies deps, QWidget *parent = nullptr);

    ExportFormat format() const { return m_format; }
    void selectFormat(ExportFormat format);
    QPushButton *tile(ExportFormat format) const;
    KivoButton *exportButton() const { return m_export; }
    KivoButton *shareButton() const { return m_share; }
    QPushButton *anotherButton() const { return m_another; }
    std::optional<ExportProgress> progress() const { return m_progress; }
    QString writtenFile() const { return m_file; }
    QString statusText() const;
    QString errorText() const;
    bool isBusy() const { return m_busy; }

    QCoro::Task<> run();
    QCoro::Task<> share();

    // "500 B", "2 KB", "1.0 MB"; in French "500 o", "2 Ko", "1,0 Mo".
    static QString readableSize(qint64 bytes, const AppLocalizations &l10n);

protected:
    void retranslate() override;

private:
    void refresh();
    Dependencies m_deps;
    QTemporaryDir m_folder;
    ExportFormat m_format = ExportFormat::Excel;
    std::optional<ExportProgress> m_progress;
    QString m_file;
    QString m_error;
    bool m_busy = false;
    QList<QPushButton *> m_tiles;
    QLabel *m_intro = nullptr;
    QLabel *m_choose = nullptr;
    QLabel *m_includesTitle = nullptr;
    QLabel *m_includes = nullptr;
    // The status area: the error, the written file, or the progress (one at a time).
    QWidget *m_errorCard = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_doneCard = nullptr;
    QLabel *m_doneTitle = nullptr;
    QLabel *m_doneDetail = nullptr;
    QWidget *m_progressCard = nullptr;
    QLabel *m_stage = nullptr;
    QLabel *m_percent = nullptr;
    KivoPillBar *m_pill = nullptr;
    QVariantAnimation *m_progressMotion = nullptr; // the shown fraction moving to the latest one
    double m_shownFraction = 0;
    KivoButton *m_export = nullptr;
    KivoButton *m_share = nullptr;
    QPushButton *m_another = nullptr;
};
