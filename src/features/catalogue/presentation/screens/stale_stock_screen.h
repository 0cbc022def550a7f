#pragma once

#include "core/widgets/kivo_page.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class KivoFilterChip;
class Session;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// "Sitting too long": the store's in-stock phones older than 30, 60 or 90 days for which a
// lower price is advised, oldest first, with the money tied up in them. Each can keep its
// price (hidden until the next load) or drop to the advice (written and queued for upload).
class StaleStockScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<const Session> session;
        std::function<QDateTime()> now; // the current time when absent
    };
    explicit StaleStockScreen(Dependencies deps, QWidget *parent = nullptr);

    // ---- state, for tests ----------------------------------------------------------------
    int threshold() const { return m_threshold; }
    // The entries built so far: the first page at once, the whole list on the turn of the event
    // loop after one of its cards was first painted.
    const QList<ProductUnitRepository::StaleEntry> &entries() const { return m_entries; }
    qint64 tiedUp() const;
    QString tiedUpCountText() const;
    bool showsEmptyState() const { return m_empty != nullptr; }
    QString emptyText() const;
    KivoFilterChip *thresholdChip(int days) const;
    // The card of a unit, its colour and its two buttons.
    QWidget *card(const QString &unitId) const;
    QColor cardColour(const QString &unitId) const;
    QWidget *keepButton(const QString &unitId) const;
    QWidget *dropButton(const QString &unitId) const;

    // The number of cards built so far: the first kPage entries, then a page more whenever
    // the list is scrolled near its end.
    int shownCount() const { return m_shown; }
    static constexpr int kPage = 30;

    void setThreshold(int days);
    void load();
    void keep(const QString &unitId);
    void reduce(const QString &unitId);

protected:
    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void showWholeList(quint64 load);
    void showMore();
    void fillToView();
    void addCard(const ProductUnitRepository::StaleEntry &entry);

    Dependencies m_deps;
    QList<ProductUnitRepository::StaleEntry> m_entries;
    qsizetype m_total = 0;     // the entries of the load, built or not
    qint64 m_tiedUp = 0;       // the money they tie up
    quint64 m_load = 0;        // which load the whole list, read on the next turn, belongs to
    QSet<QString> m_kept;      // the pieces kept at their price since the load
    bool m_wantedMore = false; // the list reached its end while only the first page was built
    QString m_storeId;         // the store of the load
    // The load whose whole list waits for one of its cards to be painted.
    std::optional<quint64> m_wholeListAfterPaint;
    int m_threshold = 60;
    bool m_loading = true;
    QLabel *m_subtitle = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    int m_shown = 0;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyLine = nullptr;
    QLabel *m_count = nullptr;
    QList<KivoFilterChip *> m_chips;
    QHash<QString, QWidget *> m_cards;
    QHash<QString, QColor> m_colours;
};
