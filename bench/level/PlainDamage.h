// The plain level load's damage model of a car.
#pragma once

#include "bench/level/PlainNodes.h"

#include <cstddef>
#include <vector>

namespace plain_level {

// The car's damage regions: the body's vertices (its root mesh listed twice, as the root is
// both the model's mesh and a body part; wheels left out) made white, gathered into groups of
// points within 0.1 of a group's first one and the groups into regions within 0.3, each region
// with its box (a default one for a small region). Clusters in order: the first point not taken
// starts one, every later point not taken nearer than the limit to it joins. A car body has a
// few dozen vertices, so the pairwise search is the quickest; the lists are flat (members in
// order, each cluster's start).
size_t PlainDamageModel(std::vector<PlainNode>& nodes, size_t root, size_t end, const PlainMesh& mesh);

}  // namespace plain_level
