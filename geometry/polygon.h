#pragma once

#include <vector>

#include "geometry/scene.h"

Polygon preparePolygon(const std::vector<Vec3>& vertices, const Vec3& normal, const Material& material);
