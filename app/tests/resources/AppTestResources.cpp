// The start-up tests' resource libraries carry only resources (compiled in
// from AppTestResources.rc.in and AppTestResourcesNoCursor.rc); they have no
// code of their own.
