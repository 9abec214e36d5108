/*
 * Turns vertex loops into polygons with the edge planes that hitPolygon tests, and projects
 * surface points onto the texture axes.
 */
#include "geometry/polygon.h"

namespace levelray {

std::pair<float, float> Material::textureCoordinates(const Vec3& point) const {
    float u = ((point.y * sAxis.y + point.x * sAxis.x) + point.z * sAxis.z) + sOffset;
    float v = ((point.y * tAxis.y + point.x * tAxis.x) + point.z * tAxis.z) + tOffset;
    return {u, v};
}

Polygon preparePolygon(const std::vector<Vec3>& vertices, const Vec3& normal, const Material& material) {
    Polygon polygon;
    polygon.material = material;
    polygon.normal = normal;
    if (!vertices.empty()) polygon.point = vertices[0];
    polygon.vertices = vertices;

    const size_t n = vertices.size();
    // Without this return, n - 1 below would wrap around to a huge index.
    if (n == 0) return polygon;
    // Unit edge directions, each from its start vertex to the next.
    std::vector<Vec3> edges(n);
    for (size_t i = n - 1; i-- > 0;) edges[i] = normalized(vertices[i + 1] - vertices[i]);
    edges[n - 1] = normalized(vertices[0] - vertices[n - 1]);

    polygon.edgePlanes.resize(n);
    for (size_t i = n; i-- > 0;) {
        // Points inward only when the vertices run clockwise seen from the normal's side: edge (1,
        // 0, 0) with normal (0, 0, 1) gives (0, -1, 0).
        polygon.edgePlanes[i].normal = normalized(cross(edges[i], normal));
        polygon.edgePlanes[i].point = vertices[i];
    }
    return polygon;
}

}  // namespace levelray
