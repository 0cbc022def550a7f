#pragma once

class QStackedWidget;

// Makes `stack` as tall as the page it shows rather than as its tallest page (an empty state or
// a spinner after a long list stays in view in a scrolling column); follows each change of page.
// Call once its pages are added.
void kivoFitStackToShownPage(QStackedWidget *stack);
