// The page's elements are all found by id.
export const $ = (id) => document.getElementById(id);
