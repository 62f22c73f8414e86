#include "backends/wayland_portal/StreamArea.h"

#include <QDBusArgument>
#include <utility>

namespace {

std::pair<int, int> Pair(const QVariant& value) {
  int first = 0, second = 0;
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
  }
  return {first, second};
}

}  // namespace

TRect StreamArea(const QVariantMap& properties) {
  const auto [x, y] = Pair(properties.value(QStringLiteral("position")));
  const auto [width, height] = Pair(properties.value(QStringLiteral("size")));
  return TRect{x, y, x + width, y + height};
}
