#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class RootProviders;
class QStackedLayout;

// The root window of the normal application. It shows the current page inside the
// update gate, or the maintenance screen in its place while the backend is in
// maintenance (the page is built anew when maintenance ends), and reacts to the window
// coming back to the foreground.
class KivoApp : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget *()>;
    explicit KivoApp(RootProviders &providers, PageBuilder pageBuilder = {}, QWidget *parent = nullptr);

    bool showsMaintenance() const;
    QWidget *currentPage() const { return m_page; }
    int foregroundReturns() const { return m_foregroundReturns; }

    // The window came back to the foreground.
    void onResumed();

private:
    void rebuild();

    RootProviders &m_providers;
    PageBuilder m_pageBuilder;
    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_maintenance;
    int m_foregroundReturns = 0;
};

// The first page until the screens land: the Kivo wordmark on a calm background.
QWidget *buildPlaceholderHome();
