#pragma once

#include <QVariantMap>

#include "platform/Types.h"

// Where a screen-cast stream's monitor lies on the desktop, from the stream's "position" and
// "size" properties, each a (ii) pair, as mutter and the desktop portal both give them. A property
// that is missing counts as 0.
TRect StreamArea(const QVariantMap& properties);
