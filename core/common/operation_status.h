#pragma once

#include <QMetaType>

// Outcome of a user operation, a proxy check or a configuration check.
enum class OperationStatus : qint32 {
    Idle = 0,
    Processing = 1,
    Canceled = 2,
    Failed = 3,
    Succeeded = 4,
    Max = 5
};
Q_DECLARE_METATYPE(OperationStatus)
