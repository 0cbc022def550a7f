#pragma once

class QLayout;

// Whether the widgets taken out of a layout also leave the widget tree at once (a lookup by
// name or type no longer finds them) or stay children of their parent until deleted.
enum class LayoutDetach { no, yes };

// Empties a layout: each widget is hidden at once and deleted once control is back in the
// event loop (one of them may be running the click that asked for the rebuild); nested layouts
// are emptied the same way and deleted.
void clearLayout(QLayout *layout, LayoutDetach detach = LayoutDetach::no);
