// Putting a new window on screen: centred on the default display, shown and brought to the
// front with the application.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

namespace brivane_companion {

// Why no window can open (no display), or none when one can.
std::optional<std::string> missing_display();

void place_and_show(QWidget* window);

}  // namespace brivane_companion
