// Walking the XML parts of the workbooks (xlsx, xlsm, ods).
#pragma once
#include <pugixml.hpp>

namespace varnoth::embedded {

// Visits the nodes below `root` in document order, going into a node's children only when
// `visit(node)` returns true. It keeps no stack of its own: a damaged part can nest tens of
// thousands of levels, which a recursive walk would not survive.
template <class Visit>
void walk_below(const pugi::xml_node& root, Visit&& visit) {
    pugi::xml_node node = root.first_child();
    while (node) {
        if (visit(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == root) return;
        }
        node = node.next_sibling();
    }
}

}  // namespace varnoth::embedded
