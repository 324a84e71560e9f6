# bstree: unbalanced binary search trees of small records: node n is the
# elements key(n), left(n) and right(n) of three global arrays, with 0 for an
# absent child (Tcl values hold no references). Each round inserts keys,
# looks them up (found and not found), walks the tree in order, and drops it.

# two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
# x * 500 + y mod 500
set seedx 1
set seedy 2

proc draw_key {} {
    global seedx seedy
    set seedx [expr {($seedx * 171) % 30269}]
    set seedy [expr {($seedy * 172) % 30307}]
    return [expr {$seedx * 500 + $seedy % 500}]
}

set count 0

proc new_node {k} {
    global key left right count
    incr count
    set key($count) $k
    set left($count) 0
    set right($count) 0
    return $count
}

# adds k below root unless it is there; 1 when it was added
proc insert {root k} {
    global key left right
    set node $root
    while {$node} {
        set nk $key($node)
        if {$k < $nk} {
            set child $left($node)
            if {!$child} {
                set left($node) [new_node $k]
                return 1
            }
            set node $child
        } elseif {$k > $nk} {
            set child $right($node)
            if {!$child} {
                set right($node) [new_node $k]
                return 1
            }
            set node $child
        } else {
            return 0
        }
    }
}

proc find {root k} {
    global key left right
    set node $root
    while {$node} {
        set nk $key($node)
        if {$k == $nk} { return 1 }
        if {$k < $nk} { set node $left($node) } else { set node $right($node) }
    }
    return 0
}

set nodes 0
set depths 0
set deepest 0
set disorder 0
set last 0

# in order: nodes, the sum of their depths, the greatest depth, and keys that
# come out of order
proc walk {node depth} {
    global key left right nodes depths deepest disorder last
    if {$left($node)} { walk $left($node) [expr {$depth + 1}] }
    if {$key($node) < $last} { incr disorder }
    set last $key($node)
    incr nodes
    incr depths $depth
    if {$depths >= 1000000} { incr depths -1000000 }
    if {$depth > $deepest} { set deepest $depth }
    if {$right($node)} { walk $right($node) [expr {$depth + 1}] }
}

proc main {size rounds} {
    global seedx seedy last key left right count nodes depths deepest disorder
    set added 0
    set found 0
    set r 0
    while {$r < $rounds} {
        set startx $seedx
        set starty $seedy
        set root [new_node [draw_key]]
        set i 1
        while {$i < $size} {
            if {[insert $root [draw_key]]} { incr added }
            incr i
        }
        # the same keys again, all found, then as many new ones, mostly not
        set seedx $startx
        set seedy $starty
        set i 0
        while {$i < $size + $size} {
            if {[find $root [draw_key]]} { incr found }
            incr i
        }
        set last 0
        walk $root 0
        # drop the tree
        unset key left right
        set count 0
        incr r
    }
    puts "added = $added"
    puts "found = $found"
    puts "nodes = $nodes"
    puts "depths = $depths"
    puts "deepest = $deepest"
    puts "out of order = $disorder"
}

main 20000 13
