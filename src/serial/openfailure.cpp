/*
 * Words a failed open by classifying Qt's error together with the path's node facts.
 */
#include "serial/qtserialio.h"
#include "serial/portprobe.h"

namespace kt {

QString describeOpenFailure(const QString &path, int qtError, const QString &qtErrorText)
{
    return ClassifyRefusedOpen(path, qtError, qtErrorText, NodeFactsOf(path)).reason;
}

} // namespace kt
