// Why this brivane_companion process started.
#pragma once

namespace brivane_companion {

enum class StartKind { JustInstalled, Plain, AtLogin, JustUpdated, UpdateNotApplied };

}  // namespace brivane_companion
