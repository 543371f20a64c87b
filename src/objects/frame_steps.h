// frame_steps: the frame's movement, physics and viewpoint steps, called by client_frame.
#pragma once

#include "objects/object.h"

struct Universe;

// The push one input sample gives the controlled object.
struct ObjectPush {
    double fx, fy, fz; // force in world axes
    double torque;
};

// Step 5: turns the input's forward, side (positive to the left) and turn into a force
// along obj's facing and a torque, applies both and returns them for the server reports.
ObjectPush apply_input_to_object(Object* obj, double forward, double side, double turn);
// Step 7: one object_update for every object of every world that holds geometry, worlds
// from the head of the world list, objects in list order.
void advance_worlds(Universe* u);
