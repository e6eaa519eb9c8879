// What a pull does with one row, given the row here, the row in the base document (the last one
// pushed or applied here) and the row in the pulled document: each side changed the row since the
// base when its row differs from the base's or is gone.
#pragma once

#include <optional>

namespace varnoth::sync {

enum class ThreeWay {
    keep,      // unchanged there: the row here stays as it is, or stays deleted
    take,      // changed there only: the document's row is stored here
    remove,    // deleted there only: the row here is deleted
    conflict,  // changed on both sides, to different rows or one of them deleted
    alike,     // changed on both sides to the same content (perhaps at other versions)
};

// `same(a, b)` says whether two present rows are one row (for a versioned row, its version too:
// a resolution that only raised it is a change the other side has not seen); `alike(a, b)`
// whether two rows changed on both sides ended with the same content.
template <class Row, class Same, class Alike>
ThreeWay three_way(const std::optional<Row>& local, const Row& base, const std::optional<Row>& remote, Same same,
                   Alike alike) {
    const bool changed_here = !local || !same(*local, base);
    const bool changed_there = !remote || !same(*remote, base);
    if (!changed_there) return ThreeWay::keep;
    if (!changed_here) return remote ? ThreeWay::take : ThreeWay::remove;
    // Both sides made the same change: deleted on both, or edited alike.
    if (!local && !remote) return ThreeWay::keep;
    if (local && remote && alike(*local, *remote)) return ThreeWay::alike;
    return ThreeWay::conflict;
}

}  // namespace varnoth::sync
