#include "geometry/polygon.h"

Polygon preparePolygon(const std::vector<Vec3>& vertices, const Vec3& normal, const Material& material) {
    Polygon polygon;
    polygon.material = material;
    polygon.normal = normal;
    if (!vertices.empty()) polygon.point = vertices[0];
    polygon.vertices = vertices;

    const size_t n = vertices.size();
    if (n == 0) return polygon;
    polygon.edges.resize(n);
    for (size_t i = n - 1; i-- > 0;) polygon.edges[i] = normalized(vertices[i + 1] - vertices[i]);
    polygon.edges[n - 1] = normalized(vertices[0] - vertices[n - 1]);

    polygon.edgePlanes.resize(n);
    for (size_t i = n; i-- > 0;) {
        polygon.edgePlanes[i].normal = normalized(cross(polygon.edges[i], normal));
        polygon.edgePlanes[i].point = vertices[i];
    }
    return polygon;
}
