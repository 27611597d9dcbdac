// Drawing of a height field; the mesh itself is built in height_fields.cpp.

#include <GL/gl.h>

#include "plug_pellan/_mox/ui/varidome/height_fields.h"

namespace {

void emitVertex(const HeightField& field, int r, int c)
{
    const float* v = field.vert(r, c);
    if (field.colorFn != nullptr) glColor3fv(field.colorFn(v[2]));
    glNormal3fv(field.vertsNormals + 3 * (r * field.dim + c));
    glVertex3fv(v);
}

}  // namespace

// One strip per row of quads, alternating between the row below and the row
// itself: each quad's two triangles (r + 1, c), (r, c), (r + 1, c + 1) and
// (r, c), (r + 1, c + 1), (r, c + 1), wound counter-clockwise seen from +z.
// Every vertex is sent once per strip: repeating the shared pair of each
// quad would add two degenerate triangles per quad, whose outlines double
// the line work of the wire-frame side without changing the picture.
void HeightField::render()
{
    if (dim < 2 || verts == nullptr) return;
    for (int r = 0; r + 1 < dim; ++r) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int c = 0; c < dim; ++c) {
            emitVertex(*this, r + 1, c);
            emitVertex(*this, r, c);
        }
        glEnd();
    }
}
