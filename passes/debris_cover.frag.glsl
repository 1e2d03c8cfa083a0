// Marks the coarse tiles of the output that debris quads (grown by the
// reach of the reduced layers' filtering and by a tile) can touch: red for
// what goes under the picture (back pieces, floor shadows), green for what
// goes over it (front pieces), kept by MAX blending.
flat in vec4 pieceD;  // from debris_piece.vert: y is the depth (0 for a shadow)
out vec4 fragColor;
void main()
{
    bool front = pieceD.y < -0.05;  // as the piece program chooses its layer
    fragColor = front ? vec4(0.0, 1.0, 0.0, 0.0) : vec4(1.0, 0.0, 0.0, 0.0);
}
