# methods: method calls on objects whose classes form a chain
# (Square -> Rect -> Shape); most calls resolve in a parent class
oo::class create Shape {
    variable w h
    method scaled {k} {
        return [expr {[my area] * $k}]
    }
    method grow {d} {
        set w [expr {$w + $d}]
        if {$w > 50} { set w [expr {$w - 50}] }
    }
}

oo::class create Rect {
    superclass Shape
    variable w h
    constructor {w0 h0} {
        set w $w0
        set h $h0
    }
    method area {} {
        return [expr {$w * $h}]
    }
}

oo::class create Square {
    superclass Rect
    variable w h
    constructor {s} {
        next $s $s
    }
    method area {} {
        return [expr {$w * $w}]
    }
}

proc run {n} {
    set shapes {}
    set i 0
    while {$i < 20} {
        lappend shapes [Rect new [expr {$i + 1}] 3]
        lappend shapes [Square new [expr {$i + 2}]]
        incr i 2
    }
    set total 0
    set k 0
    while {$k < $n} {
        set j 0
        while {$j < 20} {
            set s [lindex $shapes $j]
            $s grow 1
            set total [expr {$total + [$s area] + [$s scaled [expr {$j + 2}]]}]
            if {$total >= 1000000} { set total [expr {$total - 1000000}] }
            incr j
        }
        incr k
    }
    return $total
}

puts "total = [run 36007]"
