/*
 * Sets the vertical size policy of each hidden page to Ignored, which the stack's layout leaves
 * out when it works out its height.
 */
#include "core/widgets/kivo_stack_fit.h"

#include <QList>
#include <QSizePolicy>
#include <QStackedWidget>

void kivoFitStackToShownPage(QStackedWidget *stack)
{
    if (!stack)
        return;
    // Each page's own vertical policy, given back when it shows.
    QList<QSizePolicy::Policy> own;
    for (int i = 0; i < stack->count(); ++i)
        own << stack->widget(i)->sizePolicy().verticalPolicy();
    // Holds its own copy of the policies, matched by index, so inserting or removing pages later
    // would mix them up; a page past the end of the list gets Preferred.
    const auto fit = [stack, own](int shown) {
        for (int i = 0; i < stack->count(); ++i) {
            QSizePolicy policy = stack->widget(i)->sizePolicy();
            policy.setVerticalPolicy(i == shown ? own.value(i, QSizePolicy::Preferred) : QSizePolicy::Ignored);
            stack->widget(i)->setSizePolicy(policy);
        }
    };
    fit(stack->currentIndex());
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, fit);
}
